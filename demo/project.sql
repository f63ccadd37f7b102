-- The demo project's own rows, loaded after sql/postgres/platform_tables.sql and procedures.sql.
-- psql variables: dord_hex and dtask_hex (the compressed form definitions as hex), jobfolder
-- (the job's input folder) and scriptfolder (the run's folder for script files).

-- The application properties every run reads.
insert into znprops (name, props, blobno) values
  ('app', '<root><app><appvars><company value="Demo Company"/></appvars></app></root>', 1);

-- The two forms: the sales order (header and item grid) and the delivery task that its
-- generation map makes from every item line.
insert into tstructs (name, caption, props, blobno) values
  ('dord', 'Demo Sales Order', decode(:'dord_hex', 'hex'), 1),
  ('dtask', 'Delivery Task', decode(:'dtask_hex', 'hex'), 1);

-- The forms' tables with the platform's standard columns.
create table dorder (
  dorderid numeric(16), ordno varchar(20), custname varchar(40), orddate date,
  createdby varchar(30), createdon timestamp, modifiedby varchar(30), modifiedon timestamp,
  username varchar(30), sourceid numeric(16), siteno integer, cancel varchar(1),
  cancelremarks varchar(200), mapname varchar(30), wkid varchar(30), app_level integer,
  app_desc integer, app_slevel integer, wfroles varchar(200));
create table dorderdt (
  dorderdtid numeric(16), dorderid numeric(16), dorderdtrow integer,
  item varchar(30), qty numeric(10,2), rate numeric(10,2), amount numeric(12,2));
create table dtask (
  dtaskid numeric(16), item varchar(30), qty numeric(10,2), amount numeric(12,2),
  createdby varchar(30), createdon timestamp, modifiedby varchar(30), modifiedon timestamp,
  username varchar(30), sourceid numeric(16), siteno integer, cancel varchar(1),
  cancelremarks varchar(200), mapname varchar(30), wkid varchar(30), app_level integer,
  app_desc integer, app_slevel integer, wfroles varchar(200));

-- The import definition: a CSV with a header line naming the form's fields, one transaction
-- per order number. impprocessmode 2 posts the valid transactions and records the others in
-- ZnFailedRecords (0 would post them with their errors, 3 would stop at the first one).
insert into znimportdef (ttransid, actname, textqualifier, mapinfile, headerrows, primaryfield,
                         groupfield, fieldseperator, mapfields, procname, bindtotstruct,
                         stdcolumnwidth, ignorefldexception, onlyappend, impprocessmode)
values ('dord', 'ordersimport', 't', 't', 1, 'ordno', 'ordno', ',', '', '', 't', 0, 'f', 't', 2);

-- The pending job (status null): the file orders.csv in the job folder, two worker threads.
insert into znimportjobs (jobid, status, username, ttransid, actname, threadcount, dbdirpath,
                          filepath, filename)
values ('DEMO-1', null, 'admin', 'dord', 'ordersimport', 2, :'scriptfolder', :'jobfolder',
        'orders.csv');
