/* Starts a program and ends it as soon as it maps its first window on the X
 * display: prints the milliseconds to that map, the CPU time the program used
 * (user + system) and its peak resident memory, as
 *     map_ms cpu_ms peak_rss_kb
 * The start-up of a desktop program, measured as the user sees it.
 *
 *   firstmap PROGRAM [ARGS...]
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: firstmap PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "firstmap: cannot open the display\n");
        return 1;
    }
    /* Every window created and mapped on the root: the program's top-level
     * windows (no window manager reparents them under Xvfb). */
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0) {
        perror("firstmap: fork");
        return 1;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[1], argv + 1);
        perror("firstmap: exec");
        _exit(127);
    }

    double mapped = -1;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            mapped = nowMs() - start;
            break;
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("firstmap: wait4");
        return 1;
    }
    const double cpu = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
                       usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
    printf("%.1f %.1f %ld\n", mapped, cpu, usage.ru_maxrss);
    XCloseDisplay(display);
    return 0;
}
