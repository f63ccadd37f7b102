-- The platform tables that a run of the scheduled import reads, for test fixtures and the demo.
-- The platform's own screens keep these tables in a real project; here they get the columns
-- that the import and the engine under it read and write, nothing more. Identifiers are
-- unquoted, so they fold to lower case as the program's own SQL does. Text columns that a run
-- compares or reads back are text, so no value is cut.
-- Not created here: ZnDataUploadJobs, ZnFailedRecords and znappping, which the program makes
-- itself when they are missing, and the staging and script tables, which it makes per job.
-- Every statement may run again on a database that already has the tables.

-- Import definition: one per form and action; the job query selects every column.
create table if not exists znimportdef (
  ttransid           text not null,
  actname            text not null,
  textqualifier      text,
  mapinfile          text,
  headerrows         integer,
  primaryfield       text,
  groupfield         text,
  fieldseperator     text,
  mapfields          text,
  procname           text,
  bindtotstruct      text,
  stdcolumnwidth     integer,
  ignorefldexception text,
  onlyappend         text,
  impprocessmode     integer,
  primary key (ttransid, actname)
);

-- Import jobs: one row per file; status empty or null = pending. The job query orders by
-- jobdate and ordseq unqualified, so both live here and not in znimportdef.
create table if not exists znimportjobs (
  jobid       text primary key,
  status      text,
  username    text,
  ttransid    text,
  actname     text,
  threadcount integer,
  dbdirpath   text,
  filepath    text,
  filename    text,
  jobdate     timestamp default now(),
  ordseq      integer default 0
);

-- Groups (roles) of a user for a period; an empty bound is open. Every worker thread reads it.
create table if not exists znuserlevelgroups (
  username  varchar(30),
  usergroup varchar(30),
  startdate date,
  enddate   date
);

-- Definition documents: chunks of one definition share the name and differ in blobno. Form
-- definitions are stored compressed (binary), every other kind as plain XML text.
create table if not exists tstructs (
  name        varchar(50) not null,
  caption     varchar(250),
  props       bytea,
  blobno      numeric(3) not null default 1,
  createdon   text,
  createdby   text,
  updatedon   text,
  updatedby   text,
  importedon  text,
  importedby  text,
  readonly    varchar(1),
  updusername varchar(25),
  workflow    text,
  primary key (name, blobno)
);

-- Application properties; the run reads the definition named "app".
create table if not exists znprops (
  name        varchar(50) not null,
  caption     varchar(250),
  props       text,
  blobno      numeric(3) not null default 1,
  createdon   text,
  createdby   text,
  updatedon   text,
  updatedby   text,
  importedon  text,
  importedby  text,
  readonly    varchar(1),
  updusername varchar(25),
  maxlogintry numeric(2),
  primary key (name, blobno)
);

-- Connection numbers: each connection draws one from connectnoseq (1..9999, then 1 again)
-- and holds it by a session advisory lock; connectinfo keeps per number the highest running
-- number reserved for record ids (lastnumber) and whether it is in use (active 'Y'/'N').
-- The claim is the database layer's (src/database/uConnectNo.h); connecttemp stays a bare
-- gate, which the lock per number makes unnecessary on PostgreSQL.
create table if not exists connectinfo (
  connectno   numeric(4),
  lastupdated timestamp,
  lastnumber  numeric(9),
  active      char(1)
);
create table if not exists connecttemp ();
create sequence if not exists connectnoseq minvalue 1 maxvalue 9999 start with 1 cycle;

-- Auto-number sequences (the default sequence table of a form) and the prefix each user chose.
create table if not exists sequence (
  sequenceid     numeric(16),
  prefix         varchar(30),
  transtype      varchar(5),
  fieldname      varchar(30),
  activesequence varchar(1),
  description    text,
  prefixfield    varchar(30),
  lastno         numeric(16),
  noofdigits     numeric(3),
  constraint seq_unique unique (transtype, fieldname, prefix, prefixfield)
);
create table if not exists usersequence (
  transtype varchar(5),
  fieldname varchar(30),
  uname     varchar(30),
  prefix    varchar(30)
);

-- Schema of a form's tables (empty or no row: the connection's own schema).
create table if not exists znschema (
  transid    varchar(5),
  tablename  varchar(25),
  schemaname varchar(25)
);

-- Error log written by the database layer (user cut to 14, message to 249 characters). No key:
-- two errors of one user in the same second are two rows.
create table if not exists znerrorlog (
  username  varchar(15),
  eventdate timestamp,
  sname     varchar(15),
  actname   varchar(15),
  errormsg  varchar(250)
);

-- The application's message for a violated constraint. PostgreSQL names run to 63 characters.
create table if not exists znconstraints (
  constraint_name varchar(63) unique,
  msg             varchar(200)
);

-- Global variables: one row per user; each variable is a column added by the project (defined
-- by the form znglo, whose fields are listed in qrvflds), e.g.
--   alter table znglovar add column if not exists company varchar(50);
-- The built-in columns below are not taken as variables, except znglovarid, which becomes
-- znglo_recordid.
create table if not exists znglovar (
  znglovarid    numeric(16),
  znglo_user    varchar(30),
  createdon     timestamp,
  createdby     varchar(30),
  modifiedon    timestamp,
  username      varchar(30),
  cancel        varchar(1),
  cancelremarks text,
  sourceid      numeric(16),
  mapname       varchar(20),
  app_level     numeric(3),
  app_desc      varchar(1)
);

-- Relational copy of the form definitions' fields: one row per form and field.
create table if not exists qrvflds (
  tstruct    text,
  fname      text,
  caption    text,
  datatype   text,
  expression text,
  valexpr    text,
  fldsql     text,
  srcfld     text,
  hidden     varchar(1),
  readonly   varchar(1),
  depflds    text,
  parentflds text
);

-- Approval workflow: definitions, their attachments to forms, the task inbox, delegations,
-- the result of the last notice mail per record, and the users and roles it reads.
create table if not exists znworkflow (
  name          varchar(10) primary key,
  caption       varchar(25),
  rname         varchar(15),
  props         text,
  blobno        numeric(3),
  updatedon     varchar(25),
  readonly      varchar(1),
  updusername   varchar(25),
  wno           numeric(4),
  createdon     varchar(25),
  importedon    varchar(25),
  createdby     varchar(25),
  updatedby     varchar(25),
  importedby    varchar(25),
  appemail      varchar(1),
  mailcontent   text,
  chkms         varchar(1),
  url           varchar(200),
  mailsub       text,
  attach        varchar(75),
  auth          varchar(1),
  cc            varchar(100),
  bcc           varchar(100),
  chkrem        varchar(1),
  wf_reapproval varchar(1)
);

create table if not exists znattachworkflow (
  wkid          varchar(15),
  transid       varchar(5),
  condition     text,
  condtext      text,
  blobno        numeric(3),
  updatedon     varchar(25),
  readonly      varchar(1),
  updusername   varchar(25),
  subtype       varchar(50),
  wf_cancel     varchar(1),
  wf_edit       varchar(1),
  wf_condition  text,
  wf_reapproval varchar(1),
  primary key (wkid, transid)
);

create table if not exists zntasks (
  fromwhom    varchar(30),
  towhom      varchar(30),
  sname       varchar(10),
  recordid    numeric(16),
  status      numeric(2),
  upddatetime varchar(30),
  message     text,
  dueby       timestamp,
  reportingto varchar(30),
  app_level   numeric(3),
  dueact      numeric(1),
  active      varchar(1)
);

create table if not exists zndelegateusers (
  fromuser varchar(50),
  touser   varchar(50),
  fromdate timestamp,
  todate   timestamp
);

create table if not exists zndelegatedtasks (
  fromuser     varchar(30),
  sname        varchar(5),
  recordid     numeric(16),
  delegated    varchar(1),
  del_user     varchar(30),
  finalapprove varchar(1),
  uroles       varchar(100)
);

create table if not exists znworkflowmail (
  sname        varchar(10),
  recordid     numeric(16),
  updusername  varchar(30),
  app_datetime timestamp,
  app_level    numeric(3),
  status       numeric(1),
  errmsg       text
);

-- Users and groups: the columns the schema update's first steps make (password holds the
-- salted hash), then those the workflow reads.
create table if not exists znusers (
  username    varchar(30),
  reportingto varchar(30),
  email       varchar(100),
  actflag     varchar(1),
  roletype    varchar(30),
  password    varchar(50),
  usergroup   varchar(30),
  build       char(1),
  workflow    varchar(1),
  manage      varchar(1),
  groupno     numeric(3),
  pageaccess  varchar(250),
  isfirsttime varchar(1),
  webskin     varchar(25),
  send        varchar(1),
  importstruct varchar(1),
  logintry    numeric(2)
);

create table if not exists znusergroups (
  groupname varchar(30),
  active    varchar(1),
  groupno   numeric(7),
  userroles varchar(250),
  actflag   varchar(1)
);

-- Site packets: one queued row per target site of a saved, deleted or cancelled record. The
-- record store writes every column but the sender's (senton, smode, msenton, mstatus) and
-- marks superseded waiting rows 'abdn' in status; pktpriority orders the sender's work.
create table if not exists sendpkts (
  pktdate     varchar(30),
  tosite      numeric(5),
  transid     varchar(30),
  username    varchar(50),
  action      varchar(1),
  totransid   varchar(30),
  pktid       varchar(50),
  recordid    numeric(15),
  senton      varchar(30),
  smode       varchar(1),
  msenton     varchar(30),
  mstatus     varchar(7),
  status      varchar(7),
  pktpriority numeric(3)
);

-- Outbound exchange: one unsent row per saved record of a form marked for outbound exchange
-- (qrvexchange row with adxinout 'o'); the key is filled by the database.
create table if not exists outbound (
  outboundid bigint generated by default as identity primary key,
  transid    text,
  recordid   numeric(16),
  oaction    varchar(1),
  username   text,
  modifiedon text,
  senton     text,
  sap_integration_status varchar(30)
);

-- The exchange definitions, in the layout of the schema update's exchange step.
create table if not exists qrvexchange (
  transid        text,
  idfield        varchar(30),
  adxinout       varchar(1),
  ftp            varchar(200),
  formatfile     text,
  extension      varchar(5),
  outfolder      varchar(200),
  infolder       varchar(200),
  succfolder     varchar(200),
  failfolder     varchar(200),
  archsuccfolder varchar(200),
  archfailfolder varchar(200),
  ordno          numeric(3),
  cond           varchar(200)
);
