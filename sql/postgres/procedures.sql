-- Procedures of the project database that the scheduled import calls.
--
-- The program runs each one as a stored procedure with its "~"-separated inputs bound by
-- position as text, no outputs:
--   call pr_executescript_thread_new(<staging table>, 'ThreadOrder', <group field>, <thread count>)
--   call <procname>(<staging table>, 'p_' || <staging table>)
--   call pr_executescript_new(<script name>)
-- Table and column names arrive as the definitions and job rows write them (mixed case), while
-- the tables were created with unquoted DDL, so every name is lower-cased here and then quoted:
-- a name can only ever name a table or column, never add SQL.
-- Nothing here commits: a call is all or nothing inside the caller's transaction.
-- Every statement may run again on a database that already has it.

-- A table name, lower-cased and quoted, with one optional schema prefix ("acme.SordAdmin1" ->
-- "acme"."sordadmin1").
create or replace function qrv_quote_table(p_name text) returns text
language plpgsql immutable as $$
declare
  v_name text := lower(btrim(coalesce(p_name, '')));
  v_dot integer := strpos(v_name, '.');
begin
  if v_name = '' then
    raise exception 'table name is empty';
  end if;
  if v_dot > 0 then
    return format('%I.%I', left(v_name, v_dot - 1), substr(v_name, v_dot + 1));
  end if;
  return format('%I', v_name);
end $$;

-- A column name, lower-cased and quoted.
create or replace function qrv_quote_column(p_name text) returns text
language plpgsql immutable as $$
declare
  v_name text := lower(btrim(coalesce(p_name, '')));
begin
  if v_name = '' then
    raise exception 'column name is empty';
  end if;
  return format('%I', v_name);
end $$;

-- Spreads the rows of a staging table over the job's worker threads: every row gets, in the
-- thread-order column, the number as text ("0" .. thread count - 1) of the thread that posts it.
-- All rows of one group value get the same number, so a transaction is never split between
-- threads; null and empty group values are one group, as the posting reads both as empty. The
-- groups are numbered in the order of their values and dealt out in turn, so the threads get
-- as many groups as each other, give or take one.
-- Without a group field every row goes to thread "0"; a thread count below 1 counts as 1.
-- Only the thread-order column is written, and only where it does not already hold the right
-- number: rows are neither added, removed nor reordered (file order lives in the staging
-- table's own ordinal column). A deal already in the table (the load writes one) is kept when
-- it is complete and as even: every group under one number, "0" .. count - 1, and the threads'
-- numbers of groups at most one apart.
create or replace procedure pr_executescript_thread_new(
  p_tablename text, p_threadcolumn text, p_groupfield text, p_threadcount text)
language plpgsql as $$
declare
  v_table text := qrv_quote_table(p_tablename);
  v_thread text := qrv_quote_column(p_threadcolumn);
  v_group text;
  v_count numeric;
  v_kept boolean;
begin
  if btrim(coalesce(p_threadcount, '')) !~ '^[+-]?[0-9]+$' then
    raise exception 'thread count "%" is not a whole number', coalesce(p_threadcount, '');
  end if;
  v_count := greatest(btrim(p_threadcount)::numeric, 1);
  -- The groups are counted, numbered and matched in memory, for this transaction only.
  perform set_config('work_mem', '256MB', true);
  -- A thread-order column the table lacks fails here, as the column of an update.
  execute format('update %1$s set %2$s = null where false', v_table, v_thread);

  if btrim(coalesce(p_groupfield, '')) = '' or v_count = 1 then
    execute format('update %1$s set %2$s = ''0'' where %2$s is distinct from ''0''', v_table, v_thread);
    return;
  end if;

  v_group := qrv_quote_column(p_groupfield);
  -- One read of the table tells whether the deal is already there, far cheaper than numbering
  -- the groups and matching every row to its group.
  execute format(
    'select coalesce(bool_and(whole and case when lo ~ ''^(0|[1-9][0-9]{0,8})$''
                                             then lo::numeric < %4$s else false end), true)
        and ((count(*) = %4$s and max(groups) - min(groups) <= 1) or coalesce(max(groups), 0) <= 1)
       from (select lo, count(*) as groups, bool_and(filled and lo = hi) as whole
               from (select min(%2$s::text collate "C") as lo, max(%2$s::text collate "C") as hi,
                            count(%2$s) = count(*) as filled
                       from %1$s group by coalesce(%3$s::text, '''')) g
              group by lo) t',
    v_table, v_thread, v_group, v_count) into v_kept;
  if v_kept then
    return;
  end if;
  execute format(
    'update %1$s s set %2$s = d.threadno
       from (select g, ((row_number() over (order by g) - 1) %% %4$s)::text as threadno
               from (select coalesce(%3$s::text, '''') as g from %1$s group by 1) x) d
      where coalesce(s.%3$s::text, '''') = d.g and s.%2$s is distinct from d.threadno',
    v_table, v_thread, v_group, v_count);
end $$;

-- Runs one worker thread's script: the statements of the script table (one statement per row in
-- psqlquery, its place in qrv_lineno) in qrv_lineno order. A statement may hold line breaks,
-- tabs, quotes and backslashes; blank rows are skipped. The first failing statement raises its
-- own error and undoes everything the script did, so a script is applied whole or not at all.
-- After a complete run the script table is dropped; after a failure it stays for inspection.
create or replace procedure pr_executescript_new(p_scriptname text)
language plpgsql as $$
declare
  v_table text := qrv_quote_table(p_scriptname);
  v_statement text;
begin
  for v_statement in execute format('select psqlquery from %s order by qrv_lineno', v_table) loop
    if btrim(coalesce(v_statement, ''), E' \t\r\n') <> '' then
      execute v_statement;
    end if;
  end loop;
  execute format('drop table %s', v_table);
end $$;

-- Example of a job's own procedure (the job definition's procname). It gets the staging table
-- and the name of the table it must make, "p_" + the staging table, and makes that table from
-- the staged rows with the blanks around every text value removed. The program then reads the
-- new table's columns as they are and adds the five status columns itself, so any such columns
-- of the source are left out here.
create or replace procedure pr_demo_prepare(p_source text, p_target text)
language plpgsql as $$
declare
  v_source text := qrv_quote_table(p_source);
  v_target text := qrv_quote_table(p_target);
  v_columns text;
begin
  if to_regclass(v_source) is null then
    raise exception 'table % does not exist', lower(btrim(p_source));
  end if;
  select string_agg(
           case when a.atttypid in ('text'::regtype, 'varchar'::regtype, 'bpchar'::regtype)
                then format('btrim(%1$I)::%2$s as %1$I', a.attname,
                            format_type(a.atttypid, a.atttypmod))
                else format('%I', a.attname) end,
           ', ' order by a.attnum)
    into v_columns
    from pg_attribute a
   where a.attrelid = to_regclass(v_source)
     and a.attnum > 0
     and not a.attisdropped
     and a.attname not in ('zndataimpstatus', 'zndataimpremarks', 'starttime', 'endtime',
                           'threadorder');
  if v_columns is null then
    raise exception 'table % has no data columns', lower(btrim(p_source));
  end if;
  execute format('create table %s as select %s from %s', v_target, v_columns, v_source);
end $$;
