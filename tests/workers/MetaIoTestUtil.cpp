/*
 * Shared fixtures and helpers for the metadata reader and writer tests. The catalog fixture opens
 * the database and tears the worker singletons down in a fixed order. Fake or wrapped exiftool
 * programs each write their script into their own temporary directory, and PathOverride puts such
 * a directory first on PATH. Query helpers read catalog tables back as plain strings, and runners
 * call the real exiftool and parse its tab or JSON output. A /proc scan lists child processes, and
 * a commit hook makes chosen database commits fail.
 */
#include "MetaIoTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <metadata/PicasaFaces.h>
#include <metadata/Properties.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/FSWatcher.h>
#include <workers/MetaReader.h>
#include <workers/ReadStore.h>
#include <workers/MetaWriter.h>
#include <workers/ThreadSyncFolder.h>

#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using testing_support::MakeTempDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace metaio_test {

// Holds the version 3 capability header and its two data words as read at construction, so the
// destructor can restore exactly those sets.
struct NoDacOverride::Saved {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2]{};
};

NoDacOverride::NoDacOverride() : m_saved(new Saved)
{
    m_saved->header.version = _LINUX_CAPABILITY_VERSION_3;
    m_saved->header.pid = 0;
    // If capget fails the constructor returns without calling capset, and the destructor then
    // restores nothing.
    if (syscall(SYS_capget, &m_saved->header, m_saved->data) != 0)
        return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, m_saved->data, sizeof reduced);
    // Only the effective set of the low word loses DAC override and read-search, so file
    // permission checks apply even to root. The permitted set is untouched, which is what lets the
    // destructor raise them again.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_dropped = syscall(SYS_capset, &m_saved->header, reduced) == 0;
}

NoDacOverride::~NoDacOverride()
{
    // Restores the saved sets only when the drop succeeded.
    if (m_dropped)
        syscall(SYS_capset, &m_saved->header, m_saved->data);
    delete m_saved;
}

void SyncOwnerTest::SetUp()
{
    CatalogTest::SetUp();
    frame = new wxFrame(nullptr, ID_MAIN_FRAME, "sync owner");
    wxTheApp->SetTopWindow(frame);
    // Records the client data of each done event; RunSync expects exactly one, carrying the thread
    // pointer.
    frame->Bind(EVT_SYNC_FOLDER_DONE, [this](wxCommandEvent& e) { finished.push_back(e.GetClientData()); });
}

void SyncOwnerTest::TearDown()
{
    frame->Destroy();
    CatalogTest::TearDown();
}

void SyncOwnerTest::RunSync(int64_t id, bool withoutDacOverride)
{
    finished.clear();
    // Create runs while the capability drop is in scope. On Linux capabilities are per thread and
    // a new thread inherits its creator's, so the sync thread lacks DAC override while this thread
    // regains it when the scope closes before Run.
    ThreadSyncFolder* thread = new ThreadSyncFolder(id, frame);
    {
        std::unique_ptr<NoDacOverride> drop;
        if (withoutDacOverride)
            drop.reset(new NoDacOverride);
        ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    }
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    // Waits up to 60 s for the done event, then checks that it was the only one and named this
    // thread, before waiting for the thread and deleting it.
    ASSERT_TRUE(testing_support::PumpEventsUntil([&] { return !finished.empty(); }, 60000));
    EXPECT_EQ(finished, std::vector<void*>{thread});
    thread->Wait();
    delete thread;
}

void CatalogTest::SetUp()
{
    // Gets this thread's database from the pool before InitDatabase runs.
    DbPool::Instance()->GetDb();
    InitDatabase();
    // Created here, on the main thread, as the application does before any reader.
    PicasaFaces::Instance();
}

void CatalogTest::TearDown()
{
    // Tears down in this order: reader pool, ReadStore, save pool, PicasaFaces, database pool, and
    // last the exiftool process pool.
    ThreadPondRead::Delete();
    // Started by a test's own reads when no pool ran.
    ReadStore::Stop();
    ThreadPondSave::Delete();
    PicasaFaces::Delete();
    DbPool::Delete();
    ExifToolProcessPool::Delete();
}

// Prepends dir to PATH, so a program placed there is found before any other of the same name. The
// destructor restores the old value, an empty string if PATH was unset.
PathOverride::PathOverride(const std::string& dir)
{
    const char* old = std::getenv("PATH");
    m_old = old ? old : "";
    setenv("PATH", (dir + ":" + m_old).c_str(), 1);
}

PathOverride::~PathOverride() { setenv("PATH", m_old.c_str(), 1); }

StandIn::StandIn() : dir(MakeTempDir("standin"))
{
    const std::string script = "#!/usr/bin/perl\n"
                               "use strict; use warnings;\n"
                               "binmode STDIN; binmode STDOUT; binmode STDERR; $| = 1;\n"
                               "my $dir = '" + dir + "';\n"
                               "open(my $log, '>>', \"$dir/stdin\") or die;\n"
                               "binmode $log; select((select($log), $| = 1)[0]);\n"
                               "open(my $own, '>>', \"$dir/stdin.$$\") or die;\n"
                               "binmode $own; select((select($own), $| = 1)[0]);\n"
                               "sub slurp { my $f = shift; open(my $h, '<', $f) or return undef; binmode $h;\n"
                               "  local $/; my $t = <$h>; close $h; return $t; }\n"
                               "my ($prev, $stop, $count, $input) = ('', 0, 0, '');\n"
                               "while (defined(my $l = <STDIN>)) {\n"
                               "  print $log $l;\n"
                               "  print $own $l;\n"
                               "  $input .= $l;\n"
                               "  $stop = 1 if $prev eq \"-stay_open\\n\" && $l eq \"false\\n\";\n"
                               "  $prev = $l;\n"
                               "  if ($l =~ /^-execute(\\d*)\\n\\z/) {\n"
                               "    my $id = $1;\n"
                               "    if (++$count > 1 && !$stop) {\n"
                               "      if (-e \"$dir/die\") { unlink \"$dir/die\"; exit 1; }\n"
                               "      my $e = slurp(\"$dir/errors\"); print STDERR $e if defined $e;\n"
                               "      my $r = slurp(\"$dir/reply\"); print $r if defined $r;\n"
                               "      my $d = slurp(\"$dir/delay\"); sleep($d) if defined $d;\n"
                               "      my $w = slurp(\"$dir/writedelay\");\n"
                               "      sleep($w) if defined $w && $input =~ /-overwrite_original/;\n"
                               "    }\n"
                               "    print \"{ready$id}\\n\";\n"
                               "    $input = '';\n"
                               "    exit 0 if $stop;\n"
                               "  }\n"
                               "}\n";
    // Written as 'exiftool' with mode 0755, so a PATH led by dir starts this script.
    const std::string path = dir + "/exiftool";
    WriteFile(path, script);
    chmod(path.c_str(), 0755);
}

// Each setter rewrites a file the script reads again at every later execute. Log is the combined
// input of every process.
void StandIn::SetReply(const std::string& text) const { WriteFile(reply(), text); }
void StandIn::SetErrors(const std::string& text) const { WriteFile(errors(), text); }
std::string StandIn::Log() const { return ReadFile(log()); }

std::vector<std::string> StandIn::ProcessLogs() const
{
    std::vector<std::string> logs;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "stdin.", 6) == 0)
                logs.push_back(ReadFile(dir + "/" + e->d_name));
        closedir(d);
    }
    return logs;
}

namespace {

// Returns the first executable PATH entry holding the program. An empty piece, from '::' or a
// leading or trailing colon, fails colon > from and is skipped: PATH '/a::/b' tries /a/exiftool,
// then /b/exiftool. With no match the bare name is returned.
std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t colon = std::min(dirs.find(':', from), dirs.size());
        const std::string full = dirs.substr(from, colon - from) + "/" + program;
        if (colon > from && access(full.c_str(), X_OK) == 0)
            return full;
        from = colon + 1;
    }
    return program;
}

}  // namespace

// A shell wrapper around the real exiftool. It counts its starts in 'starts'. When a start's
// number is listed in 'die', it does not exec. For 'read' it consumes one byte of stdin and exits
// 1. For 'kill' it kills itself with signal 9.
DyingStarts::DyingStarts(const std::string& how) : real(FindOnPath("exiftool")), dir(MakeTempDir("dying")), path(dir)
{
    WriteFile(dir + "/how", how + "\n");
    const std::string script = "#!/bin/sh\n"
                               "d='" + dir + "'\n"
                               "n=$(( $(cat \"$d/starts\" 2>/dev/null || echo 0) + 1 ))\n"
                               "echo $n > \"$d/starts\"\n"
                               "if grep -qxF \"$n\" \"$d/die\" 2>/dev/null; then\n"
                               "  case $(cat \"$d/how\") in\n"
                               "    read) head -c 1 > /dev/null ;;\n"
                               "    kill) kill -9 $$ ;;\n"
                               "  esac\n"
                               "  exit 1\n"
                               "fi\n"
                               "exec '" + real + "' \"$@\"\n";
    const std::string file = dir + "/exiftool";
    WriteFile(file, script);
    chmod(file.c_str(), 0755);
}

// One start number per line. grep -x matches the whole line, so a listed 1 does not also stop
// start 11.
void DyingStarts::DieAt(const std::vector<int>& starts) const
{
    std::string text;
    for (int n : starts)
        text += std::to_string(n) + "\n";
    WriteFile(dir + "/die", text);
}

// The number the script last wrote to 'starts'; it bumps this once per start.
int DyingStarts::Starts() const { return std::atoi(ReadFile(dir + "/starts").c_str()); }

// The wrapper loads a Perl config that replaces Image::ExifTool::Open. When a file ending in
// _exiftool_tmp is opened for writing while 'hold' exists, the hook creates 'held'. It then polls
// every 20 ms until 'hold' is removed, for at most 3000 polls, about 60 s. A test can thus stop a
// save midway and see that it did by the 'held' file.
HeldWrites::HeldWrites() : real(FindOnPath("exiftool")), dir(MakeTempDir("held")), path(dir)
{
    // exiftool's own file opening, wrapped from its configuration file.
    const std::string config = "my $dir = '" + dir + "';\n"
                               "{\n"
                               "    no warnings;\n"
                               "    my $open = \\&Image::ExifTool::Open;\n"
                               "    *Image::ExifTool::Open = sub {\n"
                               "        my $ok = $open->(@_);\n"
                               "        my ($et, $fh, $file, $mode) = @_;\n"
                               "        if ($ok and defined $mode and $mode =~ />/ and $file =~ /_exiftool_tmp$/\n"
                               "            and -e \"$dir/hold\") {\n"
                               "            if (open(my $h, '>', \"$dir/held\")) { close $h; }\n"
                               "            my $waited = 0;\n"
                               "            while (-e \"$dir/hold\" and $waited++ < 3000) { select(undef, undef, undef, 0.02); }\n"
                               "        }\n"
                               "        return $ok;\n"
                               "    };\n"
                               "}\n"
                               "1;\n";
    WriteFile(dir + "/hold.config", config);
    const std::string script = "#!/bin/sh\nexec '" + real + "' -config '" + dir + "/hold.config' \"$@\"\n";
    const std::string file = dir + "/exiftool";
    WriteFile(file, script);
    chmod(file.c_str(), 0755);
}

// One argument per line, the form the stay_open protocol reads; -sep takes the following \x1f byte
// as its value.
const char* const kReadOptions = "-fast\n-m\n-G\n-t\n-s\n-ec\n-sep\n\x1f\n";

// The tags a read asks for, in the same one-per-line form; a '*' group takes the tag from any
// group.
const char* const kReadArgs =
    "-File:FileType\n-EXIF:DateTimeOriginal\n-EXIF:ModifyDate\n-EXIF:Software\n"
    "-File:ImageWidth\n-Composite:ImageSize\n-File:ImageHeight\n-MakerNotes:Quality\n-MakerNotes:PictureStyle\n"
    "-Composite:Aperture\n-Composite:ShutterSpeed\n-EXIF:ISO\n-MakerNotes:WhiteBalance\n-*:Flash\n"
    "-EXIF:ExposureProgram\n-EXIF:ExposureMode\n-EXIF:ExposureCompensation\n-*:MeteringMode\n"
    "-MakerNotes:FocusMode\n-EXIF:FocalLength\n-Composite:FocalLength35efl\n-MakerNotes:CameraOrientation\n"
    "-EXIF:Make\n-EXIF:Model\n-MakerNotes:SerialNumber\n-Composite:LensID\n"
    "-EXIF:XPTitle\n-EXIF:XPAuthor\n-EXIF:Copyright\n-EXIF:XPComment\n"
    "-EXIF:XPKeywords\n-IPTC:Keywords\n-XMP:Subject\n-Composite:GPSPosition\n";

// Returns the new folder's id, or -1 if no folder of that name is found after the add.
int64_t AddFolder(const std::string& dir, int64_t parent)
{
    Folder::AddFolder(wxFileName::DirName(FromUtf8(dir)), parent);
    const FolderPtr folder = Folder::GetFolder(FromUtf8(dir));
    return folder ? folder->id : -1;
}

// ReadExif gets an empty TagValueMap, so no exiftool output enters. WriteDb then stores the rows
// under folderId, and the id it assigned is returned.
int64_t CatalogueFile(const std::string& path, int64_t folderId)
{
    const PropertiesPtr props = MakeProperties();
    props->ReadExif(wxFileName(FromUtf8(path)), TagValueMap());
    props->folderId = folderId;
    props->WriteDb();
    return props->fileId;
}

namespace {

// Returns -1 when the query finds no row, which keeps a missing queue entry apart from any status.
int StatusOf(const std::string& sql)
{
    CppSQLite3Query q = GetDb().execQuery(sql);
    return q.eof() ? -1 : q.getIntField(0);
}

}  // namespace

int ReadStatus(const std::string& fullName)
{
    // Quotes in the name are escaped, since the name is spliced into the SQL text.
    return StatusOf("select status from FileRead where fullName='" + EscapeQuotes(fullName) + "';");
}

int SaveStatus(int64_t fileId)
{
    return StatusOf("select status from FileSave where fileId=" + std::to_string(fileId) + ";");
}

std::vector<std::pair<std::string, int>> ReadQueue()
{
    std::vector<std::pair<std::string, int>> rows;
    CppSQLite3Query q = GetDb().execQuery("select fullName,status from FileRead order by fullName;");
    for (; !q.eof(); q.nextRow())
        rows.emplace_back(q.getStringField(0), q.getIntField(1));
    return rows;
}

// All rows of one type for the file, as text, in the order they were stored.
std::vector<std::string> Values(int64_t fileId, int typeId)
{
    std::vector<std::string> values;
    CppSQLite3Query q = GetDb().execQuery("select value from FileProperty where fileId=" + std::to_string(fileId) +
                                          " and typeId=" + std::to_string(typeId) + " order by rowid;");
    for (; !q.eof(); q.nextRow())
        values.push_back(q.getStringField(0));
    return values;
}

std::string Value(int64_t fileId, int typeId)
{
    const std::vector<std::string> values = Values(fileId, typeId);
    return values.empty() ? std::string("<none>") : values.front();
}

std::vector<int> ChangedTypeIds(int64_t fileId)
{
    std::vector<int> ids;
    CppSQLite3Query q =
        GetDb().execQuery("select typeId from FileChange where fileId=" + std::to_string(fileId) + " order by typeId;");
    for (; !q.eof(); q.nextRow())
        ids.push_back(q.getIntField(0));
    return ids;
}

int64_t FileId(const std::string& path) { return Folder::GetFileId(FromUtf8(path)); }

std::vector<std::string> Folders()
{
    std::vector<std::string> folders;
    CppSQLite3Query q = GetDb().execQuery("select fullName from FolderList where id!=1 order by fullName;");
    for (; !q.eof(); q.nextRow())
        folders.push_back(q.getStringField(0));
    return folders;
}

void Exec(const std::string& sql) { GetDb().execDML(sql); }

// Returns -1 when the query gives no row.
int64_t Scalar(const std::string& sql)
{
    CppSQLite3Query q = GetDb().execQuery(sql);
    return q.eof() ? -1 : q.getInt64Field(0);
}

// The path goes last. A nonzero exit fails the calling test with exiftool's stderr, and ASSERT
// returns only from this helper.
void Tag(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"exiftool", "-overwrite_original", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    const metadata_test::ProcessResult r = metadata_test::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// With -G -s -t each line is group TAB tag TAB value, so 'EXIF\tMake\tCanon' becomes EXIF:Make
// mapped to Canon. Lines with fewer than two TABs are skipped, and emplace keeps the first of any
// duplicate keys. A value holding a newline is cut there, since the rest has no TABs.
std::map<std::string, std::string> ExifTags(const std::string& path, const std::vector<std::string>& tags)
{
    std::vector<std::string> argv = {"exiftool", "-G", "-s", "-t"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(path);
    const metadata_test::ProcessResult r = metadata_test::Run(argv);
    std::map<std::string, std::string> out;
    size_t begin = 0;
    while (begin < r.out.size()) {
        size_t end = r.out.find('\n', begin);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(begin, end - begin);
        begin = end + 1;
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 != std::string::npos)
            out.emplace(line.substr(0, t1) + ":" + line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1));
    }
    return out;
}

namespace {

// Just enough JSON for exiftool's -j output: one object of strings, numbers
// and arrays of them.
class JsonReader {
public:
    // Keeps a reference to text, not a copy, so the string must outlive the reader.
    explicit JsonReader(const std::string& text) : m_s(text) {}

    // Reads the first object inside the top-level array that -j prints. Each key collects one
    // value or every item of an array into out[key]. A malformed token returns false, and out may
    // then hold the keys read so far.
    bool Object(std::map<std::string, std::vector<std::string>>& out)
    {
        if (!Skip('[') || !Skip('{'))
            return false;
        for (;;) {
            std::string key;
            if (!String(key) || !Skip(':'))
                return false;
            std::vector<std::string>& values = out[key];
            if (Peek() == '[') {
                Skip('[');
                // At the end of the text Peek gives '\0'. Value then reads nothing and returns
                // false, so a cut-off array ends the parse instead of looping.
                while (Peek() != ']') {
                    std::string v;
                    if (!Value(v))
                        return false;
                    values.push_back(v);
                    if (Peek() == ',')
                        Skip(',');
                }
                Skip(']');
            } else {
                std::string v;
                if (!Value(v))
                    return false;
                values.push_back(v);
            }
            if (Peek() == ',') {
                Skip(',');
                continue;
            }
            return Skip('}');
        }
    }

private:
    // Advances past whitespace before looking, so each caller sees the next real character.
    char Peek()
    {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
        return m_i < m_s.size() ? m_s[m_i] : '\0';
    }
    bool Skip(char c)
    {
        if (Peek() != c)
            return false;
        ++m_i;
        return true;
    }
    // An unquoted token such as 24.5 or true runs up to a comma, brace, bracket or space and is
    // kept as text. An empty token is a failure.
    bool Value(std::string& v)
    {
        if (Peek() == '"')
            return String(v);
        const size_t start = m_i;
        while (m_i < m_s.size() && m_s[m_i] != ',' && m_s[m_i] != '}' && m_s[m_i] != ']' &&
               !std::isspace(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
        v = m_s.substr(start, m_i - start);
        return !v.empty();
    }
    // Encodes one code point. For example U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    static void AppendUtf8(std::string& out, uint32_t c)
    {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    bool Hex4(uint32_t& c)
    {
        if (m_i + 4 > m_s.size())
            return false;
        c = static_cast<uint32_t>(std::stoul(m_s.substr(m_i, 4), nullptr, 16));
        m_i += 4;
        return true;
    }
    bool String(std::string& v)
    {
        if (!Skip('"'))
            return false;
        v.clear();
        while (m_i < m_s.size() && m_s[m_i] != '"') {
            char c = m_s[m_i++];
            if (c != '\\') {
                v += c;
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            c = m_s[m_i++];
            switch (c) {
            case 'n': v += '\n'; break;
            case 'r': v += '\r'; break;
            case 't': v += '\t'; break;
            case 'b': v += '\b'; break;
            case 'f': v += '\f'; break;
            case 'u': {
                uint32_t u = 0;
                if (!Hex4(u))
                    return false;
                if (u >= 0xd800 && u < 0xdc00 && m_s.compare(m_i, 2, "\\u") == 0) {
                    m_i += 2;
                    uint32_t low = 0;
                    if (!Hex4(low))
                        return false;
                    u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                }
                AppendUtf8(v, u);
                break;
            }
            default: v += c; break;  // " \ /
            }
        }
        return Skip('"');
    }

    const std::string& m_s;
    size_t m_i = 0;
};

}  // namespace

// Runs exiftool -j and drops the SourceFile key, which holds the file's name, not a tag. A parse
// failure is a non-fatal expectation, so the caller may get a partial map.
std::map<std::string, std::vector<std::string>> ExifValues(const std::string& path,
                                                           const std::vector<std::string>& tags)
{
    std::vector<std::string> argv = {"exiftool", "-j", "-G", "-s"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(path);
    const metadata_test::ProcessResult r = metadata_test::Run(argv);
    std::map<std::string, std::vector<std::string>> out;
    EXPECT_TRUE(JsonReader(r.out).Object(out)) << r.out << r.err;
    out.erase("SourceFile");
    return out;
}

// Sets both access and modification time to the same second.
void SetMTime(const std::string& path, int64_t seconds)
{
    struct utimbuf times = {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Lists processes whose parent is this one and that are not in state Z or X. comm may hold spaces
// or parentheses, so the last ')' ends it. The state is two characters later, and ppid begins two
// after that: '42 (exiftool) S 7 ...' gives state S and ppid 7.
std::vector<int> LiveChildren()
{
    std::vector<int> pids;
    const std::string self = std::to_string(getpid());
    DIR* d = opendir("/proc");
    if (!d)
        return pids;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // pid (comm) state ppid ...
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos || paren + 4 > text.size())
            continue;
        // The GUI test main's own X server is a child too; it is not ours to count.
        const size_t open = text.find('(');
        if (open != std::string::npos && text.compare(open + 1, paren - open - 1, "Xvfb") == 0)
            continue;
        const char state = text[paren + 2];
        const std::string rest = text.substr(paren + 4);
        const std::string ppid = rest.substr(0, rest.find(' '));
        if (ppid == self && state != 'Z' && state != 'X')
            pids.push_back(std::atoi(name.c_str()));
    }
    closedir(d);
    return pids;
}

namespace {

// Shared with the commit hook, which may run on worker threads. Predicate and budget are read and
// changed under the mutex, and the failure count is atomic, so Failed needs no lock.
std::mutex g_faultMutex;
std::function<bool()> g_faultWhen;
int g_faultsLeft = 0;
std::atomic<int> g_failed{0};

// Returns SQLITE_FULL for as many commits as the budget allows on which the predicate holds, and 0
// otherwise. Each failure spends one of the budget and adds one to g_failed.
int FailSomeCommits()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (g_faultsLeft <= 0 || !g_faultWhen())
        return 0;
    --g_faultsLeft;
    ++g_failed;
    return SQLITE_FULL;
}

}  // namespace

// Predicate, budget and count are set before the hook is installed, so the first commit the hook
// sees already finds them.
CommitFaults::CommitFaults(std::function<bool()> when, int times)
{
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        g_faultWhen = std::move(when);
        g_faultsLeft = times;
    }
    g_failed = 0;
    SetCommitFault(&FailSomeCommits);
}

// The hook is removed first, then the predicate is cleared under the lock.
CommitFaults::~CommitFaults()
{
    SetCommitFault(nullptr);
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faultWhen = nullptr;
}

int CommitFaults::Failed() { return g_failed; }

// Pumps events until, for longer than 2*kSettleMs + 4*kRoundMs, the watcher queue stays empty and
// no FileRead row has status 1, 2 or 3. Any busy sighting restarts that quiet period. It gives up
// after 90 s and returns PumpEventsUntil's result.
bool WatcherAndReadersSettle(FSWatcher& watcher)
{
    int64_t busySince = GetTimeMs();
    return testing_support::PumpEventsUntil(
        [&] {
            if (!watcher.GetQueuedEvents().empty() ||
                Scalar("select count(*) from FileRead where status in (1,2,3);") != 0)
                busySince = GetTimeMs();
            return GetTimeMs() - busySince > 2 * FSWatcher::kSettleMs + 4 * FSWatcher::kRoundMs;
        },
        90000);
}

}  // namespace metaio_test
