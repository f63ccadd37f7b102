-- The development module's own form, frame, field, map and fill-grid tables, as the test
-- definitions of its seven forms (tests/fixtures/definitions/kvd_*.xml) store into them (one
-- statement per ";" at a line end; the MariaDB form is sql/mariadb/kvd_tstruct_tables.sql).

create table if not exists qrvdef_tstruct (
  qrvdef_tstructid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks varchar(1000),
  ntransid varchar(1000),
  caption varchar(1000),
  ttrackchanges varchar(1000),
  trackchangesmadeby varchar(1000),
  trackchangesfield varchar(1000),
  tattachment varchar(1000),
  tlistview varchar(1000),
  schema varchar(1000),
  tworkflow varchar(1000),
  purpose text,
  triggergmap varchar(1000),
  savecontrolfield varchar(1000),
  deletecontrolfield varchar(1000)
);

create table if not exists tstruct_mst_details (
  tstruct_mst_detailsid numeric(16) not null primary key,
  qrvdef_tstructid numeric(16),
  tstruct_mst_detailsrow integer,
  mastertransid varchar(1000),
  selected_user varchar(1000),
  fields varchar(1000)
);

create table if not exists qrvdef_dc (
  qrvdef_dcid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks varchar(1000),
  stransid varchar(1000),
  ctdc numeric(10),
  name varchar(1000),
  caption varchar(1000),
  tablename varchar(1000),
  asgrid varchar(1000),
  allowchange varchar(1000),
  allowempty varchar(1000),
  adddcrows varchar(1000),
  deletedcrows varchar(1000),
  popup varchar(1000),
  purpose text,
  tdcs varchar(1000),
  alldcs varchar(1000)
);

create table if not exists coretstructhdr (
  coretstructhdrid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks varchar(1000),
  stransid varchar(1000),
  customdatatype varchar(1000),
  dcselect varchar(1000),
  dcname varchar(1000),
  asgrid varchar(1000),
  name varchar(1000),
  caption varchar(1000),
  datatype varchar(1000),
  datawidth numeric(10),
  fdecimal numeric(10),
  savevale varchar(1000),
  purpose text,
  modeofentry varchar(1000),
  suggestive varchar(1000),
  suggstive_fill varchar(1000),
  master varchar(1000),
  source varchar(1000),
  sourcetable varchar(1000),
  sql_editor_detail text,
  refreshonsave varchar(1000),
  autoselect varchar(1000),
  exp_editor_expression varchar(1000),
  exp_editor_validateexpression varchar(1000),
  allowempty varchar(1000),
  allowduplicate varchar(1000),
  onlypositive varchar(1000),
  clienvalidation varchar(1000),
  readonly varchar(1000),
  setcarry varchar(1000),
  ordno numeric(10),
  fldordno numeric(10),
  hidden varchar(1000),
  applycomma varchar(1000),
  tabstop varchar(1000),
  mask varchar(1000),
  pattern varchar(1000),
  pwdchar varchar(1000),
  hint varchar(1000),
  searchsql text,
  displaydetails text,
  componenttype varchar(1000),
  separator varchar(1000),
  def_sequence varchar(1000),
  radiotype varchar(1000),
  selectform varchar(1000),
  fromtransid varchar(1000),
  selectfield varchar(1000),
  tname varchar(1000),
  def_list varchar(1000),
  sql_editor_sqltextform text,
  refreshonsave_form varchar(1000),
  autoselect_form varchar(1000),
  combobox_form varchar(1000),
  windowwidth_form varchar(1000),
  windowheight_form varchar(1000),
  sql_editor_test text,
  savenormalized varchar(1000),
  refreshonsav varchar(1000),
  autoselect_sql varchar(1000),
  combobox_sql varchar(1000),
  windowwidth varchar(1000),
  windowheight varchar(1000),
  sourcefield varchar(1000)
);

create table if not exists coretstructdtls (
  coretstructdtlsid numeric(16) not null primary key,
  coretstructhdrid numeric(16),
  coretstructdtlsrow integer,
  listofvalues varchar(1000)
);

create table if not exists qrvdef_mdmap (
  qrvdef_mdmapid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks varchar(1000),
  stransid varchar(1000),
  name varchar(1000),
  ctmd varchar(1000),
  caption varchar(1000),
  mastertransaction varchar(1000),
  masterfield varchar(1000),
  detailfield varchar(1000),
  mastersearchfield varchar(1000),
  detailsearchfield varchar(1000),
  mastertable varchar(1000),
  updatetype varchar(1000),
  controlfield varchar(1000),
  maptext text,
  purpose text,
  extended varchar(1000),
  append varchar(1000),
  initondel varchar(1000),
  onapprove varchar(1000),
  onreject varchar(1000)
);

create table if not exists qrvdef_genmap (
  qrvdef_genmapid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks varchar(1000),
  stransid varchar(1000),
  ctgm varchar(1000),
  name varchar(1000),
  caption varchar(1000),
  dcname varchar(1000),
  targettstruct varchar(1000),
  basedondc varchar(1000),
  schemaoftarget varchar(1000),
  controlfieldname varchar(1000),
  active varchar(1000),
  onapprove varchar(1000),
  onreject varchar(1000),
  purpose text,
  onpost text,
  groupfield varchar(1000)
);

create table if not exists qrvdef_genmapdtl (
  qrvdef_genmapdtlid numeric(16) not null primary key,
  qrvdef_genmapid numeric(16),
  qrvdef_genmapdtlrow integer,
  sourcefrom varchar(1000),
  fsource varchar(1000),
  source varchar(1000),
  targetfield varchar(1000),
  sourcedcasgridui varchar(1000),
  targetrow varchar(1000)
);

create table if not exists qrvdef_genmaprowctrl (
  qrvdef_genmaprowctrlid numeric(16) not null primary key,
  qrvdef_genmapid numeric(16),
  qrvdef_genmaprowctrlrow integer,
  rowcontrolfield varchar(1000),
  rtargetrow varchar(1000)
);

create table if not exists qrvdef_fillgrid (
  qrvdef_fillgridid numeric(16) not null primary key,
  sourceid numeric(16),
  cancel varchar(1),
  cancelremarks varchar(1000),
  stransid varchar(1000),
  name varchar(1000),
  caption varchar(1000),
  dcname varchar(1000),
  purpose text,
  sql_editor_sql text,
  targetdc varchar(1000),
  multiselect varchar(1000),
  autoshow varchar(1000),
  vvalidate varchar(1000),
  executeonsave varchar(1000),
  firmbind varchar(1000),
  sourcedc varchar(1000),
  selecton varchar(1000),
  footerstring varchar(1000),
  exp_editor_validateexpression varchar(1000),
  addrows varchar(1000),
  autoselectallrows varchar(1000),
  grpfield varchar(1000)
);

create table if not exists qrvdef_fillgriddtl (
  qrvdef_fillgriddtlid numeric(16) not null primary key,
  qrvdef_fillgridid numeric(16),
  qrvdef_fillgriddtlrow integer,
  sourcefield varchar(1000),
  sourcecaption varchar(1000),
  targetfield varchar(1000)
);
