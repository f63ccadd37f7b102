-- The development module's own form, frame, field, map and fill-grid tables on MariaDB, as the
-- test definitions of its seven forms (tests/fixtures/definitions/kvd_*.xml) store into them:
-- the PostgreSQL tables with the long texts as text, which keeps a row within the server's row
-- size, and the names the server reserves in backquotes (one statement per ";" at a line end).

create table if not exists qrvdef_tstruct (
  qrvdef_tstructid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks text,
  ntransid text,
  caption text,
  ttrackchanges text,
  trackchangesmadeby text,
  trackchangesfield text,
  tattachment text,
  tlistview text,
  `schema` text,
  tworkflow text,
  purpose text,
  triggergmap text,
  savecontrolfield text,
  deletecontrolfield text
);

create table if not exists tstruct_mst_details (
  tstruct_mst_detailsid numeric(16) not null primary key,
  qrvdef_tstructid numeric(16),
  tstruct_mst_detailsrow integer,
  mastertransid text,
  selected_user text,
  fields text
);

create table if not exists qrvdef_dc (
  qrvdef_dcid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks text,
  stransid text,
  ctdc numeric(10),
  name text,
  caption text,
  tablename text,
  asgrid text,
  allowchange text,
  allowempty text,
  adddcrows text,
  deletedcrows text,
  popup text,
  purpose text,
  tdcs text,
  alldcs text
);

create table if not exists coretstructhdr (
  coretstructhdrid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks text,
  stransid text,
  customdatatype text,
  dcselect text,
  dcname text,
  asgrid text,
  name text,
  caption text,
  datatype text,
  datawidth numeric(10),
  fdecimal numeric(10),
  savevale text,
  purpose text,
  modeofentry text,
  suggestive text,
  suggstive_fill text,
  master text,
  source text,
  sourcetable text,
  sql_editor_detail text,
  refreshonsave text,
  autoselect text,
  exp_editor_expression text,
  exp_editor_validateexpression text,
  allowempty text,
  allowduplicate text,
  onlypositive text,
  clienvalidation text,
  readonly text,
  setcarry text,
  ordno numeric(10),
  fldordno numeric(10),
  hidden text,
  applycomma text,
  tabstop text,
  mask text,
  pattern text,
  pwdchar text,
  hint text,
  searchsql text,
  displaydetails text,
  componenttype text,
  `separator` text,
  def_sequence text,
  radiotype text,
  selectform text,
  fromtransid text,
  selectfield text,
  tname text,
  def_list text,
  sql_editor_sqltextform text,
  refreshonsave_form text,
  autoselect_form text,
  combobox_form text,
  windowwidth_form text,
  windowheight_form text,
  sql_editor_test text,
  savenormalized text,
  refreshonsav text,
  autoselect_sql text,
  combobox_sql text,
  windowwidth text,
  windowheight text,
  sourcefield text
);

create table if not exists coretstructdtls (
  coretstructdtlsid numeric(16) not null primary key,
  coretstructhdrid numeric(16),
  coretstructdtlsrow integer,
  listofvalues text
);

create table if not exists qrvdef_mdmap (
  qrvdef_mdmapid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks text,
  stransid text,
  name text,
  ctmd text,
  caption text,
  mastertransaction text,
  masterfield text,
  detailfield text,
  mastersearchfield text,
  detailsearchfield text,
  mastertable text,
  updatetype text,
  controlfield text,
  maptext text,
  purpose text,
  extended text,
  append text,
  initondel text,
  onapprove text,
  onreject text
);

create table if not exists qrvdef_genmap (
  qrvdef_genmapid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks text,
  stransid text,
  ctgm text,
  name text,
  caption text,
  dcname text,
  targettstruct text,
  basedondc text,
  schemaoftarget text,
  controlfieldname text,
  active text,
  onapprove text,
  onreject text,
  purpose text,
  onpost text,
  groupfield text
);

create table if not exists qrvdef_genmapdtl (
  qrvdef_genmapdtlid numeric(16) not null primary key,
  qrvdef_genmapid numeric(16),
  qrvdef_genmapdtlrow integer,
  sourcefrom text,
  fsource text,
  source text,
  targetfield text,
  sourcedcasgridui text,
  targetrow text
);

create table if not exists qrvdef_genmaprowctrl (
  qrvdef_genmaprowctrlid numeric(16) not null primary key,
  qrvdef_genmapid numeric(16),
  qrvdef_genmaprowctrlrow integer,
  rowcontrolfield text,
  rtargetrow text
);

create table if not exists qrvdef_fillgrid (
  qrvdef_fillgridid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks text,
  stransid text,
  name text,
  caption text,
  dcname text,
  purpose text,
  sql_editor_sql text,
  targetdc text,
  multiselect text,
  autoshow text,
  vvalidate text,
  executeonsave text,
  firmbind text,
  sourcedc text,
  selecton text,
  footerstring text,
  exp_editor_validateexpression text,
  addrows text,
  autoselectallrows text,
  grpfield text
);

create table if not exists qrvdef_fillgriddtl (
  qrvdef_fillgriddtlid numeric(16) not null primary key,
  qrvdef_fillgridid numeric(16),
  qrvdef_fillgriddtlrow integer,
  sourcefield text,
  sourcecaption text,
  targetfield text
);
