-- What every connection to a MariaDB project database (of type "mariadb" or "mysql") needs
-- before anything else runs, the schema update included: the connection-number objects that
-- the connection claim uses (src/database/uConnectNo.h) and the application properties table
-- it reads. Every
-- statement may run again on a database that already has them. Load it with the client,
-- which reads the DELIMITER lines (a MySQL server does not take this file: it has no
-- sequences and no "create or replace function"):
--   mariadb -h <host> -P <port> -u <user> -p <database> < sql/mariadb/platform_tables.sql

-- Connection numbers: a "mariadb" connection draws one from the sequence connectno
-- (1..9999, then 1 again), a "mysql" connection from the function nextval over the counter
-- table connectnocounter; either holds its number by a named lock, and connectinfo keeps per
-- number the highest running number reserved for record ids (lastnumber) and whether it is in
-- use (active 'Y'/'N').
create table if not exists connectinfo (
  connectno   numeric(4),
  lastupdated datetime,
  lastnumber  numeric(9),
  active      char(1)
);
create sequence if not exists connectno minvalue 1 maxvalue 9999 start with 1 cycle;
create table if not exists connectnocounter (
  name varchar(50) primary key,
  val  int
);
insert ignore into connectnocounter values ('connectno', 0);

DELIMITER //
create or replace function nextval(seqname varchar(50)) returns int not deterministic modifies sql data
begin
  update connectnocounter set val = last_insert_id(if(val >= 9999, 1, val + 1)) where name = seqname;
  return last_insert_id();
end//
DELIMITER ;

-- Application properties; a connection reads the definition named "app" (a project without
-- it has none). The columns and key are those the schema update gives the table, so the
-- update finds it as it would have made it and adds its later columns.
create table if not exists znprops (
  name        varchar(15) not null,
  caption     varchar(50),
  props       longtext,
  blobno      numeric(3) not null,
  updatedon   varchar(25),
  readonly    varchar(1),
  updusername varchar(25),
  primary key (name, blobno)
);
