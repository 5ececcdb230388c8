/*
 * Supplies the metadata tests with a catalog fixture, small FileProperty and FolderList queries, a
 * time-zone switch, a generated JPEG and a process runner. The fixture's SetUp takes a database
 * from the pool and builds the schema, and TearDown deletes PicasaFaces and then the pool. Run
 * forks and execs a command with stdout and stderr on separate pipes, drains both with poll until
 * each closes, and then waits for the exit status.
 */
#include "MetadataTestUtil.h"

#include <metadata/PicasaFaces.h>

#include <wx/image.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace metadata_test {

void CatalogTest::SetUp()
{
    DbPool::Instance()->GetDb();
    InitDatabase();
}

void CatalogTest::TearDown()
{
    PicasaFaces::Delete();
    DbPool::Delete();
}

int64_t InsertFolder(const std::string& dir)
{
    CppSQLite3DB& db = GetDb();
    // The name is the text after the last '/'; with no '/', rfind gives npos, npos + 1 wraps to 0,
    // and the name is the whole path.
    const std::string name = dir.substr(dir.rfind('/') + 1);
    CppSQLite3Statement st = db.compileStatement("insert into FolderList (name,fullName,parent) values (?,?,1);");
    st.bindText(1, name);
    st.bindText(2, dir);
    st.execDML();
    return db.lastRowId();
}

std::string TypeOf(int64_t fileId, int typeId)
{
    CppSQLite3Query q = GetDb().execQuery("select typeof(value) from FileProperty where fileId=" +
                                          std::to_string(fileId) + " and typeId=" + std::to_string(typeId) +
                                          " order by rowid limit 1;");
    // An empty string means the file has no row of that type; otherwise it is SQLite's storage
    // class name for the oldest row.
    return q.eof() ? std::string() : q.getStringField(0);
}

std::vector<std::pair<int, std::string>> Rows(int64_t fileId)
{
    std::vector<std::pair<int, std::string>> rows;
    CppSQLite3Query q = GetDb().execQuery("select typeId,value from FileProperty where fileId=" +
                                          std::to_string(fileId) + " order by rowid;");
    while (!q.eof()) {
        rows.emplace_back(q.getIntField(0), q.getStringField(1));
        q.nextRow();
    }
    return rows;
}

void SetTimeZone(const char* tz)
{
    // tzset makes the C library read TZ again at once, so later local-time conversions use the new
    // zone.
    setenv("TZ", tz, 1);
    tzset();
}

void MakeJpeg(const std::string& path, int size)
{
    // The function-local static runs wxInitAllImageHandlers once, before the first save needs the
    // JPEG handler.
    static bool handlers = [] {
        wxInitAllImageHandlers();
        return true;
    }();
    (void)handlers;
    wxImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16), 128);
    ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_JPEG)) << path;
}

ProcessResult Run(const std::vector<std::string>& argv)
{
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program; dup2 onto 1 and 2 makes copies
    // without the flag, so only those stay open in the child.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    // Built before the fork: the child of a threaded process must not
    // allocate (another thread may hold the allocator's lock).
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        execvp(args[0], args.data());
        // _exit skips the atexit handlers and stdio buffers copied from the parent; 127 marks a
        // command that could not be started.
        _exit(127);
    }
    // The parent closes its write ends so that read returns 0 once the child has closed its
    // copies, which lets each pipe finish.
    close(outPipe[1]);
    close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        // A poll that times out after 60 seconds or fails stops the reading, and waitpid below
        // still waits for the child.
        if (poll(fds, 2, 60000) <= 0)
            break;
        for (pollfd& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(f.fd, buf, sizeof buf);
            if (n > 0) {
                (f.fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else {
                close(f.fd);
                f.fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // exitCode is set only for a normal exit; a child killed by a signal leaves the default.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace metadata_test
