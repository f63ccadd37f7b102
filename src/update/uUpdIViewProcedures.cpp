// The update step of 9.7 that installs the report-view procedures on MS SQL and Oracle: the
// service-call log writer, the choices runner, the performance-mode check of a report view
// and the paged query runner.
//
// No other engine gets them. Nothing in this system calls them, the schema update owes every
// engine its tables and columns only, and the choices runner executes whatever SQL text it is
// handed, so a procedure of that kind is not added where the platform does not already have it.

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

const char* const kMsCreateLog = R"(CREATE procedure [SP_CreateLog](@ISessionid varchar(30), @Iservicename varchar(50), @Icalledon datetime, @Istructname VARCHAR(10), @Irecordid VARCHAR(30), @Iserviceresult VARCHAR(200), @Idbtimetaken varchar(100))
AS
BEGIN
  declare @Icallfinished datetime, @Itimetaken varchar(100), @IUsername varchar(1000)
  set @Icallfinished = SYSDATETIME()
  set @Itimetaken = cast(DATEDIFF(MS, @Icalledon, SYSDATETIME()) as varchar(100))
  select @IUsername = username from connections where sessionid = @ISessionid
  set dateformat dmy
  insert into zantorlog (sessionid, username, calledon, callfinished, structname, recordid, servicename, serviceresult, timetaken, dbtimetaken)
  values (@ISessionid, @IUsername, @Icalledon, @Icallfinished, @Istructname, @Irecordid, @Iservicename, @Iserviceresult, @Itimetaken, @Idbtimetaken)
END)";

const char* const kMsGetChoices = R"(CREATE procedure [sp_getchoices](@Isql nvarchar(max), @IsessionID varchar(30))
AS
BEGIN
  declare @res varchar(max), @query nvarchar(max), @errormsg varchar(50)
  declare @starttime datetime, @endtime datetime, @timetaken varchar(100)
  BEGIN TRY
    BEGIN TRANSACTION
    set @starttime = GETDATE()
    if substring(ltrim(@Isql), 1, 6) = 'select'
    begin
      set @query = N'set @res = (select * from (' + @Isql + N') a FOR XML RAW(''row''), ROOT(''response''), ELEMENTS)'
      exec sp_executesql @query, N'@res varchar(max) output', @res = @res output
      set @res = '<sqlresultset>' + isnull(@res, '') + '</sqlresultset>'
    end
    else
    begin
      exec sp_executesql @Isql
      set @res = 'done'
    end
    set @endtime = GETDATE()
    set @timetaken = cast(DATEDIFF(s, @starttime, @endtime) as varchar(100))
    exec SP_CreateLog @IsessionID, 'Fetching SQL result', @endtime, null, '0', 'success', @timetaken
    COMMIT
  END TRY
  BEGIN CATCH
    set @errormsg = ERROR_MESSAGE()
    set @endtime = GETDATE()
    set @timetaken = cast(DATEDIFF(s, @starttime, @endtime) as varchar(100))
    exec SP_CreateLog @IsessionID, 'Fetching SQL result', @endtime, null, '0', @errormsg, @timetaken
    if @@TRANCOUNT > 0 ROLLBACK
    set @res = '<error>' + @errormsg + '</error>'
  END CATCH
  select @res as res
END)";

const char* const kMsGetIviewStructure = R"(CREATE procedure [sp_GetIviewStructure](@Iiviewname varchar(10), @ILanguage varchar(50))
AS
BEGIN
  declare @props varchar(max), @xml xml, @status bit, @hasparam varchar(5), @errorcode varchar(50)
  declare @i int, @n int, @value varchar(max), @query nvarchar(max)
  set @status = 1
  set @hasparam = 'false'
  set @errorcode = ''
  set @props = ''
  select @props = @props + cast(props as varchar(max)) from iviews where name = @Iiviewname order by blobno
  set @xml = cast(@props as xml)
  if @xml.exist('/root/*[@cat="params"]') = 1 set @hasparam = 'true'
  if @xml.value('count(/root/*[@cat="sql"])', 'int') > 1
    select @status = 0, @errorcode = 'Multiple SQL'
  if @status = 1 and (@xml.exist('/root/pivot') = 1 or @xml.exist('/root/pivotcol') = 1)
    select @status = 0, @errorcode = 'Pivot'
  if @status = 1 and @xml.exist('/root/*[@cat="column"]') = 1
    select @status = 0, @errorcode = 'Non query column'
  set @n = @xml.value('count(/root/*[@cat="querycol"])', 'int')
  set @i = 1
  while @status = 1 and @i <= @n
  begin
    set @query = N'select @v = isnull(@x.value(''(/root/*[@cat="querycol"])[' + cast(@i as nvarchar(10)) + N']/a6[1]'', ''varchar(max)''), '''')'
    exec sp_executesql @query, N'@x xml, @v varchar(max) output', @x = @xml, @v = @value output
    if @value <> '' select @status = 0, @errorcode = 'Field expression'
    if @status = 1
    begin
      set @query = N'select @v = isnull(@x.value(''(/root/*[@cat="querycol"])[' + cast(@i as nvarchar(10)) + N']/a9[1]'', ''varchar(max)''), '''')'
      exec sp_executesql @query, N'@x xml, @v varchar(max) output', @x = @xml, @v = @value output
      if @value <> '[Arial,8,clBlack,,False,False,False,False]' select @status = 0, @errorcode = 'Column font details'
    end
    if @status = 1
    begin
      set @query = N'select @v = isnull(@x.value(''(/root/*[@cat="querycol"])[' + cast(@i as nvarchar(10)) + N']/a12[1]'', ''varchar(max)''), '''')'
      exec sp_executesql @query, N'@x xml, @v varchar(max) output', @x = @xml, @v = @value output
      if @value <> 'clWindow' select @status = 0, @errorcode = 'Font color'
    end
    if @status = 1
    begin
      set @query = N'select @v = isnull(@x.value(''(/root/*[@cat="querycol"])[' + cast(@i as nvarchar(10)) + N']/a22[1]'', ''varchar(max)''), '''')'
      exec sp_executesql @query, N'@x xml, @v varchar(max) output', @x = @xml, @v = @value output
      if @value <> '' select @status = 0, @errorcode = 'Conditional formatting'
    end
    set @i = @i + 1
  end
  if @status = 0
  begin
    select 'false' as Result, @hasparam as HasParam, @errorcode as ErrorCode
    return
  end
  declare @comp varchar(100), @caption varchar(max), @hint varchar(max)
  declare comps cursor local for
    select l.compname, l.compcaption, l.comphint from znlanguage l
    where lower(l.sname) = 'i' + @Iiviewname and lower(l.dispname) = lower(@ILanguage)
  open comps
  fetch next from comps into @comp, @caption, @hint
  while @@FETCH_STATUS = 0
  begin
    set @xml.modify('replace value of (/root/comps/*[local-name()=sql:variable("@comp")]/@caption)[1] with sql:variable("@caption")')
    set @xml.modify('replace value of (/root/comps/*[local-name()=sql:variable("@comp")]/@hint)[1] with sql:variable("@hint")')
    fetch next from comps into @comp, @caption, @hint
  end
  close comps
  deallocate comps
  declare cols cursor local for
    select l.compname, l.compcaption from znlanguage l
    where lower(l.sname) = 'i' + lower(@Iiviewname) and lower(l.dispname) = lower(@ILanguage)
  open cols
  fetch next from cols into @comp, @caption
  while @@FETCH_STATUS = 0
  begin
    set @xml.modify('replace value of (/root/*[(@cat="querycol" or @cat="column") and local-name()=sql:variable("@comp")]/a3/text())[1] with sql:variable("@caption")')
    fetch next from cols into @comp, @caption
  end
  close cols
  deallocate cols
  select cast(@xml as varchar(max)) as Result, @hasparam as HasParam, '' as ErrorCode
END)";

const char* const kMsGetIview = R"(CREATE procedure [GetIview](@ISql varchar(max), @INoofRec int, @IpageNo int, @ICountFlag int)
AS
BEGIN
  declare @fromat int, @orderat int, @orderby varchar(max), @query varchar(max), @item varchar(max), @list varchar(max), @sql nvarchar(max)
  set @orderby = ''
  set @query = @ISql
  set @fromat = charindex('from', @ISql)
  set @orderat = charindex('order by', @ISql, @fromat)
  if @orderat > 0
  begin
    set @orderby = ltrim(rtrim(substring(@ISql, @orderat + 8, len(@ISql))))
    set @query = substring(@ISql, 1, @orderat - 1)
  end
  set @orderby = replace(@orderby, ',', ', ')
  while charindex('  ', @orderby) > 0 set @orderby = replace(@orderby, '  ', ' ')
  set @list = ''
  while len(@orderby) > 0
  begin
    if charindex(', ', @orderby) > 0
    begin
      set @item = substring(@orderby, 1, charindex(', ', @orderby) - 1)
      set @orderby = substring(@orderby, charindex(', ', @orderby) + 2, len(@orderby))
    end
    else
    begin
      set @item = @orderby
      set @orderby = ''
    end
    if charindex('.', @item) > 0 set @item = substring(@item, charindex('.', @item) + 1, len(@item))
    set @list = @list + case when @list = '' then '' else ',' end + @item
  end
  if @INoofRec > 0 or @IpageNo > 0
    set @sql = 'select * from (select row_number() over (ORDER BY ' + @list + ') as rowno, '''' as znrowtype, a.* from (' + @query + ') a) xy where rowno between ' + cast(@INoofRec * (@IpageNo - 1) + 1 as varchar(20)) + ' and ' + cast(@INoofRec * @IpageNo as varchar(20)) + ' order by rowno'
  else
    set @sql = 'select row_number() over (ORDER BY ' + @list + ') as rowno, '''' as znrowtype, a.* from (' + @query + ') a order by ' + @list
  exec sp_executesql @sql
  if @ICountFlag = 1 and @IpageNo <= 1
  begin
    set @sql = 'select count(*) as IviewCount from (' + @query + ') a'
    exec sp_executesql @sql
  end
END)";

std::string OraCreateLog(const std::string& P) {
  return "CREATE OR REPLACE procedure " + P + R"(SP_CreateLog(ISessionid varchar2, Iservicename varchar2, Icalledon date, Istructname VARCHAR2, Irecordid VARCHAR2, Iserviceresult VARCHAR2, Idbtimetaken varchar2)
AS
  IUsername varchar2(1000);
  Icallfinished date;
  Itimetaken varchar2(1000);
BEGIN
  Icallfinished := sysdate;
  Itimetaken := to_char(Icallfinished - Icalledon);
  select username into IUsername from connections where sessionid = ISessionid;
  insert into zantorlog (sessionid, username, calledon, callfinished, structname, recordid, servicename, serviceresult, timetaken, dbtimetaken)
  values (ISessionid, IUsername, Icalledon, Icallfinished, Istructname, Irecordid, Iservicename, Iserviceresult, Itimetaken, Idbtimetaken);
END;)";
}

std::string OraGetChoices(const std::string& P) {
  // The error handler rolls back whenever the session has a transaction open, as its MS SQL twin.
  return "CREATE OR REPLACE PROCEDURE " + P + R"(SP_GETCHOICES(Isql varchar2, IsessionID varchar2, p_return_cur OUT SYS_REFCURSOR) AUTHID CURRENT_USER
AS
  starttime date;
  endtime date;
  timetaken varchar2(50);
  res varchar2(4000);
  errormsg varchar(1500);
  v_errcode VARCHAR2(20);
  xmlres XMLTYPE;
  ctx dbms_xmlgen.ctxHandle;
  cnt int := 0;
BEGIN
  starttime := sysdate;
  res := '';
  if substr(lower(ltrim(Isql)), 1, 6) = 'select' then
    ctx := dbms_xmlgen.newContext(Isql);
    dbms_xmlgen.setRowSetTag(ctx, 'response');
    dbms_xmlgen.setRowTag(ctx, 'row');
    xmlres := dbms_xmlgen.getXMLType(ctx);
    dbms_xmlgen.closeContext(ctx);
    if xmlres is not null then
      cnt := xmlres.existsnode('*');
    end if;
    if cnt > 0 then
      delete from ZNIVIEW_STRUCTURE where name = IsessionID;
      insert into ZNIVIEW_STRUCTURE (name, xml) values (IsessionID, xmlres.getClobVal());
      commit;
      res := 'select ''<sqlresultset>'' || xml || ''</sqlresultset>'' as result from ZNIVIEW_STRUCTURE where name = ''' || replace(IsessionID, '''', '''''') || '''';
    else
      res := 'select ''<sqlresultset><response><row/></response></sqlresultset>'' as result from dual';
    end if;
  else
    execute immediate Isql;
    res := 'select ''done'' as result from dual';
  end if;
  endtime := sysdate;
  timetaken := to_char(endtime - starttime);
  SP_CreateLog(IsessionID, 'Fetching SQL result', endtime, '', '0', 'success', timetaken);
  commit;
  open p_return_cur for res;
  if cnt > 0 then
    delete from ZNIVIEW_STRUCTURE where name = IsessionID;
    commit;
  end if;
EXCEPTION
  WHEN OTHERS THEN
    v_errcode := SQLCODE;
    errormsg := substr(SQLERRM, 1, 1000);
    endtime := sysdate;
    timetaken := to_char(endtime - starttime);
    if dbms_transaction.local_transaction_id is not null then
      rollback;
    end if;
    SP_CreateLog(IsessionID, 'Fetching SQL result', endtime, '', '0', errormsg, timetaken);
    res := 'select ''<error>' || replace(errormsg, '''', '''''') || '</error>'' as result from dual';
    open p_return_cur for res;
END;)";
}

std::string OraStructureTable(const std::string& P) {
  return "CREATE TABLE " + P + "ZNIVIEW_STRUCTURE (NAME VARCHAR2(50), XML NCLOB, DT DATE default sysdate)";
}

std::string OraGetIviewStructure(const std::string& P) {
  return "CREATE OR REPLACE procedure " + P + R"(sp_GetIviewStructure(Iiviewname varchar2, ILanguage varchar2, Ocur1 out sys_refcursor)
AS
  props clob;
  doc XMLTYPE;
  status boolean := true;
  hasparam varchar2(5) := 'false';
  errorcode varchar2(50) := '';
BEGIN
  dbms_lob.createtemporary(props, true);
  for r in (select props from iviews where lower(name) = lower(Iiviewname) order by blobno) loop
    dbms_lob.append(props, r.props);
  end loop;
  doc := XMLTYPE(props);
  if doc.existsnode('/root/*[@cat="params"]') = 1 then
    hasparam := 'true';
  end if;
  if doc.extract('count(/root/*[@cat="sql"])') is not null and to_number(doc.extract('count(/root/*[@cat="sql"])').getStringVal()) > 1 then
    status := false;
    errorcode := 'Multiple SQL';
  end if;
  if status and (doc.existsnode('/root/pivot') = 1 or doc.existsnode('/root/pivotcol') = 1) then
    status := false;
    errorcode := 'Pivot';
  end if;
  if status and doc.existsnode('/root/*[@cat="column"]') = 1 then
    status := false;
    errorcode := 'Non query column';
  end if;
  if status then
    for c in (select x.a6, x.a9, x.a12, x.a22 from XMLTABLE('/root/*[@cat="querycol"]' passing doc
                columns a6 varchar2(4000) path 'a6', a9 varchar2(4000) path 'a9',
                        a12 varchar2(4000) path 'a12', a22 varchar2(4000) path 'a22') x) loop
      if c.a6 is not null then
        status := false; errorcode := 'Field expression';
      elsif c.a9 is not null and c.a9 <> '[Arial,8,clBlack,,False,False,False,False]' then
        status := false; errorcode := 'Column font details';
      elsif c.a12 is not null and lower(c.a12) not in ('clwindow', 'clwhite') then
        status := false; errorcode := 'Font color';
      elsif c.a22 is not null then
        status := false; errorcode := 'Conditional formatting';
      end if;
      exit when not status;
    end loop;
  end if;
  if not status then
    open Ocur1 for select 'false' as Result, hasparam as HasParam, errorcode as ErrorCode from dual;
    return;
  end if;
  for l in (select compname, compcaption, comphint from znlanguage
            where lower(sname) = 'i' || lower(Iiviewname) and lower(dispname) = lower(ILanguage)) loop
    select updatexml(doc, '/root/comps/' || l.compname || '/@caption', l.compcaption,
                          '/root/comps/' || l.compname || '/@hint', l.comphint) into doc from dual;
    if doc.existsnode('/root/' || l.compname || '[@cat="querycol" or @cat="column"]/a3') = 1 then
      select updatexml(doc, '/root/' || l.compname || '/a3/text()', l.compcaption) into doc from dual;
    end if;
  end loop;
  delete from ZNIVIEW_STRUCTURE where name = lower(Iiviewname);
  insert into ZNIVIEW_STRUCTURE (name, xml) values (lower(Iiviewname), doc.getClobVal());
  commit;
  open Ocur1 for select xml as Result, hasparam as HasParam, '' as ErrorCode from ZNIVIEW_STRUCTURE where name = lower(Iiviewname);
  delete from ZNIVIEW_STRUCTURE where name = lower(Iiviewname);
END;)";
}

std::string OraGetIview(const std::string& P) {
  return "CREATE OR REPLACE procedure " + P + R"(GetIview(ISql varchar2, INoofRec number, IpageNo number, ICountFlag number, OResult out sys_refcursor, OIviewCount out sys_refcursor)
AS
  QRY varchar2(31000);
  cnt number := 0;
BEGIN
  if ICountFlag = 1 and IPageNo = 1 then
    execute immediate 'select count(*) as recno from (' || ISql || ')' into cnt;
  end if;
  open OIviewCount for select cnt as IviewCount from dual;
  QRY := 'select rownum as Rowno, '''' as znrowtype, a.* from (' || ISql || ') a';
  if INoofRec > 0 and IPageNo > 0 then
    QRY := 'select * from (' || QRY || ') where Rowno > ' || to_char(INoofRec * (IpageNo - 1)) || ' and Rowno <= ' || to_char(INoofRec * IpageNo);
  end if;
  open OResult for QRY;
END;)";
}

// A routine text goes to the server as one unit; the test is the one the procedures are
// recognised by.
bool IsRoutineStatement(const std::string& sql) {
  const std::string t = LowerCase(Trim(sql));
  return (t.rfind("create ", 0) == 0 || t.rfind("declare ", 0) == 0) && t.find("procedure") != std::string::npos;
}

}  // namespace

void TupdateMgr::AddStructureForPerfIViewChanges() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const std::string P = connection().ProjectName + ".";
  std::vector<std::string> list;
  if (e == TUpdEngine::MsSql)
    list = {kMsCreateLog, kMsGetChoices, kMsGetIviewStructure, kMsGetIview};
  else if (e == TUpdEngine::Oracle)
    list = {OraCreateLog(P), OraGetChoices(P), OraStructureTable(P), OraGetIviewStructure(P), OraGetIview(P)};
  if (list.empty()) return;
  const TUpdEngine lower = LowerConnectionUpdEngine(connection());
  auto ds = qrv->dbm->GetXDS();
  for (const std::string& sql : list) {
    std::string message;
    try {
      if (IsRoutineStatement(sql) && (lower == TUpdEngine::Oracle || lower == TUpdEngine::MsSql)) {
        ds->Setbuffered(true);
        ds->ExecuteDirect(sql);
      } else {
        qrv->ExecSQL(sql, "", "", false);
      }
      gf().DoDebug->Msg("");
      gf().DoDebug->Msg(sql);
      gf().DoDebug->Msg("");
    } catch (const std::exception& ex) {
      message = ex.what();
      if (message.empty()) message = "error";
      gf().DoDebug->Msg("Firing SQL " + sql + " <error> " + message);
      CountFailureOf(ex);
    }
  }
  ds->close();
}

}  // namespace qrv
