// The window benchmark's probes (scripts/bench-window.sh drives them):
//
//   bench_window_probe ping WINDOW OUT [INTERVAL_MS]
//       Sends the window _NET_WM_PING as a window manager does, waits for its
//       answer, writes "<sent, microseconds since the epoch> <round trip us>"
//       to OUT, rests INTERVAL_MS (20) and sends the next, until SIGTERM. The
//       toolkit answers from its event loop: the round trip is how long the
//       program's GUI thread leaves events waiting.
//   bench_window_probe exiftool LIST TITLE
//       One bare "exiftool -stay_open" writes TITLE as the program writes a
//       title into each file LIST names (one a line); then the same with the
//       written tag read back after each write. Prints "write MS" and
//       "write+read MS".
#include "BenchUtil.h"
#include "RawExifTool.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;

extern "C" void OnStop(int) { g_stop = 1; }

long long EpochUs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int Ping(const char* windowText, const char* out, long intervalMs)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_window_probe: no X display\n");
        return 2;
    }
    const Window window = static_cast<Window>(std::strtoul(windowText, nullptr, 0));
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer goes to the root window for the window manager; substructure
    // notification lets a second client see it too.
    XSelectInput(display, root, SubstructureNotifyMask);
    FILE* file = std::fopen(out, "w");
    if (!file) {
        std::fprintf(stderr, "bench_window_probe: cannot write %s\n", out);
        return 2;
    }
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // Our stamps are far from the server times the window manager's pings carry.
    long stamp = 0x40000000;
    while (!g_stop) {
        ++stamp;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(window);
        const long long sent = EpochUs();
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        bool answered = false;
        while (!answered && !g_stop) {
            while (!answered && XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp;
            }
            if (answered)
                break;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        // A ping still open at the stop counts with its wait so far.
        std::fprintf(file, "%lld %lld\n", sent, EpochUs() - sent);
        std::fflush(file);
        if (!g_stop)
            usleep(static_cast<useconds_t>(intervalMs * 1000));
    }
    std::fclose(file);
    XCloseDisplay(display);
    return 0;
}

int ExifToolFloor(const char* list, const std::string& title)
{
    std::vector<std::string> files;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            files.push_back(line);
    if (files.empty()) {
        std::fprintf(stderr, "bench_window_probe: no files in %s\n", list);
        return 2;
    }
    bench::RawExifTool tool;
    // The program's arguments for a title (its writer's options, the tag
    // the title maps to).
    const std::string write = "-fast\n-m\n-overwrite_original_in_place\n-EXIF:XPTitle=";
    const std::string readBack = "-fast\n-m\n-s\n-EXIF:XPTitle\n";
    for (int pass = 0; pass < 2; ++pass) {
        const std::string value = title + (pass == 0 ? " w" : " wr");
        const double t0 = bench::NowMs();
        for (const std::string& file : files) {
            const std::string& reply = tool.Command(write + value + "\n-codedcharacterset=utf8\n" + file + "\n");
            if (reply.find("1 image files updated") == std::string::npos)
                throw std::runtime_error("exiftool did not update " + file);
            if (pass == 1 && tool.Command(readBack + file + "\n").find(value) == std::string::npos)
                throw std::runtime_error("the title did not take in " + file);
        }
        std::printf("%s %.0f\n", pass == 0 ? "write" : "write+read", bench::NowMs() - t0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc >= 4 && std::strcmp(argv[1], "ping") == 0)
            return Ping(argv[2], argv[3], argc >= 5 ? std::atol(argv[4]) : 20);
        if (argc == 4 && std::strcmp(argv[1], "exiftool") == 0)
            return ExifToolFloor(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window_probe: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_window_probe ping WINDOW OUT [INTERVAL_MS] | exiftool LIST TITLE\n");
    return 2;
}
