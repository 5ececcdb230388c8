-- Catalog schema, run in full at every start. Every statement is guarded so that
-- an existing catalog is left as it is.
-- Path columns use binary collation: Linux file names are case-sensitive.
-- Id columns are declared integer so that joins with the work tables
-- ("fileId integer primary key") can use their indexes.

create table if not exists FolderList (
    id integer primary key,
    name text not null collate nocase,
    fullName text not null unique,
    parent integer not null,
    onLine boolean default 1,
    picNumThis integer default 0,
    picNumAll integer default 0
);
create index if not exists idx_FolderList_parent on FolderList (parent);
create index if not exists idx_FolderList_onLine on FolderList (onLine);
insert or ignore into FolderList (id,name,fullname,parent) values (1,'all','all',0);

-- modificationNs: the nanoseconds of the modification time, beside its
-- seconds; null when not known (catalogs made before the column get it at
-- start, InitDatabase). It tells apart copies of one photo moved at once.
create table if not exists FileInfo (
    id integer primary key,
    folderId integer references FolderList (id) not null,
    name text not null,
    path text not null,
    modification integer default 0,
    modificationNs integer
);
create index if not exists idx_FileInfo_folderId on FileInfo (folderId);
create index if not exists idx_FileInfo_name on FileInfo (name);
create index if not exists idx_FileInfo_path on FileInfo (path);

-- value has no type affinity: texts stay byte-exact ("007", "1.50"), numbers are
-- bound as numbers by the metadata model and compare numerically.
create table if not exists FileProperty (
    fileId integer references FileInfo (id) not null,
    typeId integer,
    value
);
-- (fileId, typeId, value) covers the rows of one file and field: a small view
-- looks its files up one by one, whatever the size of the catalog.
create index if not exists idx_FileProperty_fileId on FileProperty (fileId, typeId, value);
-- Covering index for statistics, filters and sorting by field. It also serves
-- (typeId) alone, and every statement that tests value tests typeId too: no
-- index on (value) alone, which cost each stored file one more page write per
-- property row.
create index if not exists idx_FileProperty_typeId_value on FileProperty (typeId, value, fileId);

-- Free-text search: each distinct (typeId, value) of FileProperty once, with a
-- trigram index of its text. A search finds the matching values here and their
-- files through idx_FileProperty_typeId_value instead of testing every row.
-- A value no file holds any more matches no file, so no statement that
-- changes FileProperty needs to know about this table: such values are swept
-- out now and then by the search (PropertyTextSwept). NULL is no text.
create table if not exists PropertyText (
    id integer primary key,
    typeId integer,
    value
);
-- typeof keeps 1 and 1.0 apart: equal values with different texts.
create index if not exists idx_PropertyText_value on PropertyText (typeId, value, typeof(value));
create virtual table if not exists PropertyTextIndex using fts5 (value, content='', columnsize=0, tokenize='trigram');
-- The trigram index is brought up to date by the search itself (the values
-- added since, in one batch): indexing each commit's few values as they come
-- cost the readers more than a millisecond of CPU a file.
drop trigger if exists insert_property_text;
-- The last PropertyText id in the trigram index (a contentless index cannot be read back).
create table if not exists PropertyTextIndexed (lastId integer not null);
insert into PropertyTextIndexed (lastId) select 0 where not exists (select 1 from PropertyTextIndexed);
-- Where the search last swept out the values no file holds (the largest id
-- then) and how many rows were left. It sweeps again once as many rows have
-- come since as were left: the sweep then costs no more than indexing them
-- did, and the table stays within about twice the values in use.
create table if not exists PropertyTextSwept (lastId integer not null, rows integer not null);
insert into PropertyTextSwept (lastId, rows) select 0, 0 where not exists (select 1 from PropertyTextSwept);
-- "where not exists" rather than a conflict clause: an outer statement's
-- conflict policy would override the trigger's. The test is the trigger's
-- condition, not the insert's: an insert that selects from the table it fills
-- goes through a temporary table, opened and closed for every stored row.
drop trigger if exists insert_property;
drop trigger if exists update_property;
create trigger if not exists property_inserted after insert on FileProperty
    when new.value is not null and not exists
        (select 1 from PropertyText where typeId=new.typeId and value=new.value and typeof(value)=typeof(new.value))
begin
    insert into PropertyText (typeId, value) values (new.typeId, new.value);
end;
create trigger if not exists property_updated after update of typeId, value on FileProperty
    when new.value is not null and not exists
        (select 1 from PropertyText where typeId=new.typeId and value=new.value and typeof(value)=typeof(new.value))
begin
    insert into PropertyText (typeId, value) values (new.typeId, new.value);
end;
-- A catalog whose rows came before this table (or without the triggers):
-- its values are taken over once. The test is the outer loop: as a plain
-- where term the grouping still read every FileProperty row at each start.
insert into PropertyText (typeId, value) select p.typeId, p.value
    from (select 1 where not exists (select 1 from PropertyText)) cross join FileProperty p
    where p.value is not null group by p.typeId, p.value, typeof(p.value);

create table if not exists FileSelect (
    fileId integer references FileInfo (id) not null
);
create index if not exists idx_FileSelect_fileId on FileSelect (fileId);

create table if not exists FileChange (
    fileId integer references FileInfo (id) not null,
    typeId integer,
    primary key (fileId,typeId) on conflict replace
);
create index if not exists idx_FileChange_fileId on FileChange (fileId);
create index if not exists idx_FileChange_typeId on FileChange (typeId);

create table if not exists FileSave (
    fileId integer references FileInfo (id) not null,
    status integer,
    time integer default 0,
    primary key (fileId) on conflict replace
);
create index if not exists idx_FileSave_fileId on FileSave (fileId);
create index if not exists idx_FileSave_status on FileSave (status);
create index if not exists idx_FileSave_time on FileSave (time);

-- attempts: starts that found the entry's read running (the read ended the
-- program); catalogs made before the column get it at start (InitDatabase).
create table if not exists FileRead (
    fullName text not null,
    status integer,
    time integer default 0,
    attempts integer default 0,
    primary key (fullName) on conflict replace
);
create index if not exists idx_FileRead_fullName on FileRead (fullName);
create index if not exists idx_FileRead_status on FileRead (status);
create index if not exists idx_FileRead_time on FileRead (time);
-- The readers take the oldest queued entry: no sort of the whole queue per pick.
create index if not exists idx_FileRead_status_time on FileRead (status, time);

create table if not exists TableUpdate (
    name text not null collate nocase primary key on conflict replace
);

create table if not exists HotKeywords (
    value text collate nocase primary key on conflict replace,
    latest integer
);
create index if not exists idx_HotKeywords_latest on HotKeywords (latest);

create trigger if not exists delete_folder after delete on FolderList
begin
    insert into TableUpdate (name)values ('FolderList');
end;
create trigger if not exists insert_folder after insert on FolderList
begin
    insert into TableUpdate (name)values ('FolderList');
end;
create trigger if not exists update_folder after update on FolderList
begin
    insert into TableUpdate (name)values ('FolderList');
end;
