-- Field and fill-grid information of the development forms, as the design-time checker reads
-- it. The views are the project's; these tables are a minimal source for them.
create table if not exists qrv_design_fields (
  transid varchar(30), name varchar(50), fldordno integer, datatype varchar(20), expression varchar(500));
create table if not exists qrv_design_fillgrids (
  stransid varchar(30), name varchar(50), sql_editor_sql text, sourcedc varchar(10), mappingdetails text);
create or replace view VW_FIELD_INFORMATIONS as
  select transid, name, fldordno, datatype, expression from qrv_design_fields order by fldordno;
create or replace view v_fillgrid as
  select stransid, name, sql_editor_sql, sourcedc, mappingdetails from qrv_design_fillgrids;
