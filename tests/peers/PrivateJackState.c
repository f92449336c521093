/* Preloaded into every test process (tarn_add_test), the JACK servers the
 * fixtures start and the benchmarks: gives each process a JACK metadata
 * database of its own.
 *
 * libjack opens its metadata database (Berkeley DB) in /dev/shm/jack_db-<uid>,
 * a path built in, on every client open: PortAudio's initialisation does it
 * for each device list and each engine, a JACK server at its start. The
 * database's locks are mutexes in files of that folder, shared by every
 * process of the user; a process killed while it held one (a test ended by
 * its timeout or a crash during PortAudio's initialisation, a program
 * quitting meanwhile) leaves it locked for good, and from then on every
 * PortAudio initialisation on the machine waits for ever. With
 * TARN_JACK_STATE_DIR set, this library moves that folder to
 * $TARN_JACK_STATE_DIR/<pid>/: a process killed there poisons no other. No
 * test shares JACK metadata between processes. The folder of a process that
 * has ended is removed by the next process that starts here.
 *
 * Built without sanitizers: it is also preloaded into programs that are not
 * ours (jackd). The file calls that libjack and Berkeley DB make on that
 * folder are redirected; everything else goes through untouched. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static const char sharedPrefix[] = "/dev/shm/jack_db-";

/* The process the folder was last made ready for (a fork gets its own). */
static pid_t readyFor;

/* The functions this library stands in front of, looked up once as it loads.
 * A lookup takes the dynamic linker's lock, and a caller may hold another of
 * its locks already: a sanitizer symbolising a report opens debug files from
 * inside dl_iterate_phdr, and with a dlopen waiting on another thread, a
 * lookup made there would wait for ever. */
enum Real { OPEN, OPEN64, FOPEN, FOPEN64, MKDIR, RMDIR, UNLINK, REMOVE, RENAME, STAT, ACCESS, CHMOD, CHOWN, OPENDIR, REALS };
static const char *const realNames[REALS] = {"open",   "open64", "fopen", "fopen64", "mkdir", "rmdir",  "unlink",
                                             "remove", "rename", "stat",  "access",  "chmod", "chown", "opendir"};
static void *reals[REALS];

static void *real(enum Real which)
{
    void *f = __atomic_load_n(&reals[which], __ATOMIC_ACQUIRE);
    if (!f) {
        /* Only before the constructor below has run. */
        f = dlsym(RTLD_NEXT, realNames[which]);
        __atomic_store_n(&reals[which], f, __ATOMIC_RELEASE);
    }
    return f;
}

__attribute__((constructor)) static void lookUpReals(void)
{
    for (int which = 0; which < REALS; ++which)
        real((enum Real)which);
}

static int realRmdir(const char *path)
{
    return ((int (*)(const char *))real(RMDIR))(path);
}

static int realUnlink(const char *path)
{
    return ((int (*)(const char *))real(UNLINK))(path);
}

static int realMkdir(const char *path, mode_t mode)
{
    return ((int (*)(const char *, mode_t))real(MKDIR))(path, mode);
}

/* A folder opened for reading through open(), not opendir(): ThreadSanitizer
 * sees a descriptor that open() makes as new, but one that opendir() makes as
 * still the one an earlier holder of its number closed on another thread, and
 * would report the two closes as a race. */
static DIR *openFolder(const char *path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    DIR *dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return dir;
}

/* Removes a process's folder: one level of files under one level of folders
 * (<pid>/jack_db-<uid>/<files>), which is all libjack makes there. */
static void removeTree(const char *path, int depth)
{
    DIR *dir = openFolder(path);
    if (dir) {
        struct dirent *entry;
        char child[PATH_MAX];
        while ((entry = readdir(dir))) {
            if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
                continue;
            if (snprintf(child, sizeof child, "%s/%s", path, entry->d_name) >= (int)sizeof child)
                continue;
            if (entry->d_type == DT_DIR && depth > 0)
                removeTree(child, depth - 1);
            else
                realUnlink(child);
        }
        closedir(dir);
    }
    realRmdir(path);
}

static const char *stateDir(void)
{
    const char *dir = getenv("TARN_JACK_STATE_DIR");
    return dir && *dir ? dir : NULL;
}

/* The process's own folder, emptied the first time this process asks (a
 * folder of the same number is left by an earlier process, since ended), and
 * the folders of processes that have ended removed. */
static int processFolder(char *out, size_t size)
{
    const char *dir = stateDir();
    const pid_t self = getpid();
    if (!dir || snprintf(out, size, "%s/%ld", dir, (long)self) >= (int)size)
        return -1;
    if (__atomic_load_n(&readyFor, __ATOMIC_ACQUIRE) == self)
        return 0;
    /* Any user's processes may come here (a test's child as another user). */
    if (realMkdir(dir, 01777) == 0)
        chmod(dir, 01777);
    DIR *folders = openFolder(dir);
    if (folders) {
        struct dirent *entry;
        char path[PATH_MAX];
        while ((entry = readdir(folders))) {
            char *end;
            const long pid = strtol(entry->d_name, &end, 10);
            if (*end || pid <= 0 || (pid != self && (kill((pid_t)pid, 0) == 0 || errno != ESRCH)))
                continue;
            if (snprintf(path, sizeof path, "%s/%s", dir, entry->d_name) < (int)sizeof path)
                removeTree(path, 1);
        }
        closedir(folders);
    }
    realMkdir(out, 0700);
    __atomic_store_n(&readyFor, self, __ATOMIC_RELEASE);
    return 0;
}

/* The path to use: the same one unless it lies in JACK's shared metadata
 * folder, then its place in the process's own; buffer holds the new one. */
static const char *redirect(const char *path, char *buffer, size_t size)
{
    if (!path || strncmp(path, sharedPrefix, sizeof sharedPrefix - 1) != 0 || !stateDir())
        return path;
    char folder[PATH_MAX];
    if (processFolder(folder, sizeof folder) != 0)
        return path;
    const char *rest = path + sizeof "/dev/shm" - 1; /* "/jack_db-..." */
    if (snprintf(buffer, size, "%s%s", folder, rest) >= (int)size)
        return path;
    return buffer;
}

#define REDIRECTED(name, path) \
    char name##Buffer[PATH_MAX]; \
    const char *name = redirect(path, name##Buffer, sizeof name##Buffer)

static int openWith(enum Real which, const char *path, int flags, mode_t mode)
{
    int (*f)(const char *, int, ...) = (int (*)(const char *, int, ...))real(which);
    REDIRECTED(target, path);
    return f(target, flags, mode);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openWith(OPEN, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openWith(OPEN64, path, flags, mode);
}

FILE *fopen(const char *path, const char *how)
{
    FILE *(*f)(const char *, const char *) = (FILE * (*)(const char *, const char *))real(FOPEN);
    REDIRECTED(target, path);
    return f(target, how);
}

FILE *fopen64(const char *path, const char *how)
{
    FILE *(*f)(const char *, const char *) = (FILE * (*)(const char *, const char *))real(FOPEN64);
    REDIRECTED(target, path);
    return f(target, how);
}

int mkdir(const char *path, mode_t mode)
{
    REDIRECTED(target, path);
    return realMkdir(target, mode);
}

int rmdir(const char *path)
{
    REDIRECTED(target, path);
    return realRmdir(target);
}

int unlink(const char *path)
{
    REDIRECTED(target, path);
    return realUnlink(target);
}

int remove(const char *path)
{
    int (*f)(const char *) = (int (*)(const char *))real(REMOVE);
    REDIRECTED(target, path);
    return f(target);
}

int rename(const char *from, const char *to)
{
    int (*f)(const char *, const char *) = (int (*)(const char *, const char *))real(RENAME);
    REDIRECTED(source, from);
    REDIRECTED(target, to);
    return f(source, target);
}

int stat(const char *path, struct stat *buf)
{
    int (*f)(const char *, struct stat *) = (int (*)(const char *, struct stat *))real(STAT);
    REDIRECTED(target, path);
    return f(target, buf);
}

int access(const char *path, int how)
{
    int (*f)(const char *, int) = (int (*)(const char *, int))real(ACCESS);
    REDIRECTED(target, path);
    return f(target, how);
}

int chmod(const char *path, mode_t mode)
{
    int (*f)(const char *, mode_t) = (int (*)(const char *, mode_t))real(CHMOD);
    REDIRECTED(target, path);
    return f(target, mode);
}

int chown(const char *path, uid_t owner, gid_t group)
{
    int (*f)(const char *, uid_t, gid_t) = (int (*)(const char *, uid_t, gid_t))real(CHOWN);
    REDIRECTED(target, path);
    return f(target, owner, group);
}

DIR *opendir(const char *path)
{
    DIR *(*f)(const char *) = (DIR * (*)(const char *))real(OPENDIR);
    REDIRECTED(target, path);
    return f(target);
}

/* A process that ends normally takes its folder with it; one that is killed
 * leaves it to the next process's sweep. */
__attribute__((destructor)) static void removeOwnFolder(void)
{
    char folder[PATH_MAX];
    if (stateDir() && __atomic_load_n(&readyFor, __ATOMIC_ACQUIRE) == getpid()
        && snprintf(folder, sizeof folder, "%s/%ld", stateDir(), (long)getpid()) < (int)sizeof folder)
        removeTree(folder, 1);
}
