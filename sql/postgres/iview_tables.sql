-- Report-view tables: the definitions (iviews), their relational copy in the nine IVIEW*
-- tables, and the navigation-page tables (znpages with its menu columns, znpagedetail,
-- znuseraccess). The schema update creates the same columns; the writers bind to them.
-- Only types both PostgreSQL and MariaDB read are used, so MariaDB loads this file as it is
-- (one statement per ";" at a line end). Flags are one letter, "n" columns numeric.

create table if not exists iviews (
  name        varchar(50) not null,
  caption     varchar(250),
  props       text,
  blobno      numeric(3) not null default 1,
  createdon   text,
  createdby   text,
  updatedon   text,
  updatedby   text,
  importedon  text,
  importedby  text
);

create table if not exists znpages (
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
  type        varchar(10),
  parent      varchar(50),
  ordno       numeric(10),
  levelno     numeric(5),
  img         varchar(250),
  visible     varchar(1),
  pagetype    varchar(60)
);

create table if not exists znpagedetail (
  name   varchar(50),
  sname  varchar(50),
  stype  varchar(1)
);

create table if not exists znuseraccess (
  rname   varchar(30),
  sname   varchar(50),
  stype   varchar(1),
  props   text,
  blobno  numeric(3)
);

create table if not exists IVIEWMAIN (
  INAME varchar(50), CAPTION varchar(250), HEADER1 varchar(250), HEADER2 varchar(250),
  HEADER3 varchar(250), FOOTER1 varchar(250), FOOTER2 varchar(250), GRAND_TOTAL varchar(1),
  DISPLAY_PARAMS varchar(1), LOAD_TSTRUCT varchar(50), pTable varchar(50),
  TRAILING_PAGE numeric(5), PRINTPAGE_TOTAL varchar(1), EXPRESSION_SET text,
  GROUP_FIELD varchar(100), LINES_PER_PAGE numeric(5), FONT varchar(100), ROW_SEPERATOR varchar(1),
  CAPTION_COLUMN varchar(100), FOLDER varchar(100), PRINTER_SETTINGS varchar(250),
  OPTION_TYPE varchar(20), TOTAL_SEPERATOR varchar(20), DOS_GRAPHIC_MODE varchar(20),
  LINE_SPACE varchar(1), CONDENSED varchar(1), PAGE_FOOTER1 varchar(250), PAGE_FOOTER2 varchar(250),
  PAGE_FOOTER3 varchar(250), REPORT_FOOTER3 varchar(250), RECORDID_COLUMN numeric(5),
  FILTER_EXPRESSION text, FACTOR numeric(15,4), PRINT_LOGO varchar(1), HEADING_LINE_SPACE varchar(1),
  DETAILS_IN_FOOTER varchar(1), HEADER_ALIGN varchar(10), FOOTER_ALIGN varchar(10),
  NEXT_QUERYNAME varchar(50), TRANSID varchar(50), PRINTER_NAME varchar(100), REPORT_STYLE varchar(1),
  PRINT_INDEXPAGE varchar(1), HIDDEN varchar(1), ABSOLUTE_CHECK varchar(1), HEADING_COLOR varchar(30),
  HEADING1_FONT varchar(100), HEADING2_FONT varchar(100), HEADING3_FONT varchar(100),
  HEAD_ROWCOLOR varchar(30), HEAD_ROWFONT varchar(100), ODD_COLOR varchar(30), EVEN_COLOR varchar(30),
  ROW_HEIGHT numeric(5), FIXED_ROWS numeric(5), PAPER_SIZE varchar(30), SOURCE_KEY varchar(30),
  ORIENTATION varchar(30), NO_OF_COPIES numeric(5), OPEN_FORM varchar(100), EXTRACT_DATA varchar(100),
  BEFORE_FILL varchar(100), CLICK varchar(100), DBLCLICK varchar(100), HIDE_FIRSTCOL varchar(1),
  HIDE_COLUMN_LINES varchar(1), SH_GRAPH varchar(1), FITTOPAGE varchar(1), parrange numeric(5),
  ViewType varchar(20), Caching_Type varchar(20), Page_Size numeric(10)
);

create table if not exists IVIEWCOLS (
  INAME varchar(50), ICAPTION varchar(250), F_NAME varchar(100), F_CAPTION varchar(250),
  DECIMALS numeric(3), DATATYPE varchar(1), HIDDEN varchar(1), EXPRESSION text,
  RUNNING_TOTAL varchar(1), DISPLAY_TOTAL varchar(1), Colcat varchar(10), ordno numeric(5),
  QUERY_NAME varchar(50), NO_REPEAT varchar(1), APPLY_COMMA varchar(1), SET_FACTOR varchar(1),
  ALIGNMENT varchar(10), COL_SEPERATOR varchar(1), ZERO_OFF varchar(1), COMPUTE_POST varchar(1),
  COLOR varchar(30), FONT varchar(100), COLUMN_WIDTH numeric(5), DISP_EXPR text,
  BEFORE_FILL varchar(100), CLICK varchar(100), DBLCLICK varchar(100), TABLE_NAME varchar(50),
  SEARCH_NAME varchar(50), GROUP_NO numeric(5), GROUP_HEADING varchar(250), SET_CELLFONT text,
  DOS_GRAPHICMODE varchar(20), LINESPACE varchar(50)
);

create table if not exists IVIEWSUBTOTALS (
  INAME varchar(50), KEY_COLUMN varchar(100), HEADER varchar(250), HEADER_COLOR varchar(30),
  FOOTER varchar(250), FOOTER_COLOR varchar(30), CAPTION varchar(100), SUBTOTAL_ORDER varchar(10),
  ordno numeric(5), LINE_SPACE varchar(1), PAGESKIP varchar(1), Total_Ontop varchar(1)
);

create table if not exists IVIEWBUTTONS (
  INAME varchar(50), BUTTON_NAME varchar(100), CAPTION varchar(250), HINT varchar(250), TYPE varchar(10),
  ordno numeric(5), IMG varchar(250), POSITION varchar(30), FLAT varchar(10), DOWN varchar(10),
  SNAME varchar(50), BCONTAINER varchar(50), ACTION varchar(250), BTASK varchar(50), BDEF varchar(250),
  CAT varchar(10), BPARENT varchar(50), TLHW varchar(50), FONT varchar(100), BFILE varchar(250),
  BALIGN varchar(20)
);

create table if not exists IVIEWCOMPS (
  INAME varchar(50), LocalNum numeric(10), ABTN numeric(5), VUPD varchar(10), pnl_height numeric(5)
);

create table if not exists IVIEWPARAMS (
  INAME varchar(50), PNAME varchar(50), PCAPTION varchar(250), DTYPE varchar(1),
  SUGGESTIVE varchar(1), EXP text, VAL_EXP text, HIDDEN varchar(1), DECIMALS numeric(3),
  VALUE text, MOE varchar(20), SCRIPTTEXT text, BLOBNO numeric(3), PORD numeric(5),
  ordno numeric(5), DEPS text, MULTISELECT varchar(1), DYNAMIC_PARAM varchar(1),
  QUERY_NAME varchar(50), SAVE_VALUE varchar(1), PARAM_WIDTH numeric(5) default 100,
  clrcache varchar(1), Picklist_cols text
);

create table if not exists IVIEWSQL (
  INAME varchar(50), SNAME varchar(50), ORDNO numeric(5), SCRIPTTEXT text, CAT varchar(10),
  TYPE varchar(20), TASK varchar(50), BLOBNO numeric(3), RELATION_FIELD varchar(100)
);

create table if not exists IVIEWHYPLINK (
  INAME varchar(50), HYPNAME varchar(100), SNAME varchar(50), HYPSOURCE varchar(100),
  POPUP varchar(1), HYPREFRESH varchar(1), LOADNAME varchar(1), ordno numeric(5)
);

create table if not exists IVIEWHYPPARVAL (
  INAME varchar(50), HYPNAME varchar(100), FIELD varchar(100), PARVALUE varchar(250)
);
