/* round-ceiling: the SQLite ceiling of the devices' order round. Runs the statements the
 * service runs for a round (occupy a table, place one line, place five lines, free the
 * table, with the order's lines read back after each placing), prepared once per
 * connection, one transaction per line, WAL and synchronous=NORMAL, one connection and one
 * thread per device, writers queued on one mutex before BEGIN IMMEDIATE (as the service's
 * writers are). Prints rounds per second and the 99th percentile of a round.
 * Usage: round-ceiling DATABASE DEVICES SECONDS [DISH] */
#include <pthread.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* SQLite admits one writer at a time. Queueing here lets a thread sleep until its turn instead of
   polling the database lock through the busy timeout. */
static pthread_mutex_t writer = PTHREAD_MUTEX_INITIALIZER;
/* main sets path, seconds and dish before it starts the threads, which only read them, so they
   need no lock. */
static const char* path;
static double seconds;
static int dish = 1;

/* Indexes into sql and into each connection's prepared statements. The order must match the
   strings below; COUNT stays last as the size of both arrays. */
enum {
    BEGIN, COMMIT, LOCK_TABLE, RAISE, HELD, SAVEPOINT, RELEASE, SET_TABLE, DISH, ROUTE, INSERT,
    LINES, COUNT
};
static const char* sql[COUNT] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "SELECT ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa FROM busytable WHERE "
    "TableNum = ?1 ORDER BY ID LIMIT 1",
    "UPDATE Parametres SET inctb = COALESCE(inctb, 0) + 1 WHERE ID = (SELECT MIN(ID) FROM "
    "Parametres) RETURNING inctb",
    "SELECT DISTINCT USERNUM FROM busytable WHERE Busy <> 0 AND USERNUM >= ?1 ORDER BY USERNUM",
    "SAVEPOINT velmora_part",
    "RELEASE SAVEPOINT velmora_part",
    "UPDATE busytable SET Busy = ?1, USERNUM = ?2, OFICIANT = ?3 WHERE ID = ?4",
    "SELECT ID, Dasaxeleba, asagebi, gasayidi, tipi, Field1, raodenoba, momwodebeli FROM "
    "kerdzebi WHERE ID = ?1",
    "SELECT COUNT(*) FROM uplebebi WHERE ganyofileba LIKE ?1",
    "INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, "
    "STATUSI, Starttime, endtime, povari, TableNum, USERNUM) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    "?8, ?9, ?10, ?11, ?12, ?13) RETURNING ID",
    "SELECT ID, Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, Tarigi, STATUSI, "
    "Starttime, endtime, povari, TableNum, momsaxureoba, USERNUM FROM Shekvetebi WHERE USERNUM = "
    "?1 ORDER BY ID",
};

/* One per thread. Only that thread writes to it while running, and main reads the results after
   joining. roundMs starts as NULL with capacity 0 and grows in device(). */
typedef struct {
    int table;
    long rounds;
    double* roundMs;
    long capacity;
} Device;

static double now(void) {
    struct timespec t;
    /* The monotonic clock is unaffected by changes to the system time, which could otherwise
       distort a round or the end of the run. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void check(sqlite3* db, int rc) {
    /* A row and the end of the rows both count as success. Anything else ends the whole process,
       so callers have no failure path and the mutex needs no release. */
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        exit(1);
    }
}

/* Steps a bound statement to its end and resets it for the next use. Bindings survive the reset,
   so callers bind every parameter that changes. */
static void run(sqlite3* db, sqlite3_stmt* s) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        /* Every column is read, as the service reads them. */
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            (void)sqlite3_column_text(s, c);
    }
    check(db, rc);
    sqlite3_reset(s);
}

/* Every write goes through begin() and commit(), which hold the mutex for the whole transaction.
   The wait for it counts in the round's time. */
static void begin(sqlite3* db, sqlite3_stmt** st) {
    pthread_mutex_lock(&writer);
    run(db, st[BEGIN]);
}

static void commit(sqlite3* db, sqlite3_stmt** st) {
    run(db, st[COMMIT]);
    /* Unlocked only after COMMIT, so the next thread finds the database lock already free. */
    pthread_mutex_unlock(&writer);
}

/* Occupies (busy 1) or frees (busy 0) the table; returns the order number. */
static int setTable(sqlite3* db, sqlite3_stmt** st, int table, int busy) {
    begin(db, st);
    sqlite3_bind_int(st[LOCK_TABLE], 1, table);
    check(db, sqlite3_step(st[LOCK_TABLE]));
    const int id = sqlite3_column_int(st[LOCK_TABLE], 0);
    sqlite3_reset(st[LOCK_TABLE]);
    /* A freed table is stored with order number -1, which is also what the caller gets back. */
    int number = -1;
    if (busy) {
        /* SQLite makes all the changes of an UPDATE with RETURNING in the first step, so one step
           and a reset are enough. A counter of 41 gives order 42, and a NULL counter gives 1. */
        check(db, sqlite3_step(st[RAISE]));
        number = sqlite3_column_int(st[RAISE], 0);
        sqlite3_reset(st[RAISE]);
        sqlite3_bind_int(st[HELD], 1, number);
        run(db, st[HELD]);
    }
    run(db, st[SAVEPOINT]);
    sqlite3_bind_int(st[SET_TABLE], 1, busy);
    sqlite3_bind_int(st[SET_TABLE], 2, number);
    sqlite3_bind_text(st[SET_TABLE], 3, "w", -1, SQLITE_STATIC);
    sqlite3_bind_int(st[SET_TABLE], 4, id);
    run(db, st[SET_TABLE]);
    run(db, st[RELEASE]);
    commit(db, st);
    return number;
}

static void placeLine(sqlite3* db, sqlite3_stmt** st, int table, int number) {
    /* Nineteen characters and the terminating zero fill the 20 bytes exactly. */
    char day[20], when[20];
    const time_t t = time(NULL);
    struct tm local;
    /* localtime_r writes to the caller's struct; localtime shares one buffer between threads. */
    localtime_r(&t, &local);
    strftime(day, sizeof day, "%Y-%m-%d 00:00:00", &local);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    begin(db, st);
    sqlite3_bind_int(st[LOCK_TABLE], 1, table);
    run(db, st[LOCK_TABLE]);
    sqlite3_bind_int(st[DISH], 1, dish);
    check(db, sqlite3_step(st[DISH]));
    char name[256], type[256];
    /* Copied out because the reset below invalidates the column text. Longer text is cut at 255
       bytes. */
    snprintf(name, sizeof name, "%s", (const char*)sqlite3_column_text(st[DISH], 1));
    snprintf(type, sizeof type, "%s", (const char*)sqlite3_column_text(st[DISH], 4));
    const double afasi = sqlite3_column_double(st[DISH], 2);
    const double gfasi = sqlite3_column_double(st[DISH], 3);
    sqlite3_reset(st[DISH]);
    /* SQLITE_TRANSIENT makes SQLite copy the text, since the binding outlives this function's
       arrays. The literal "w" lasts for the whole program and can be SQLITE_STATIC. */
    sqlite3_bind_text(st[ROUTE], 1, type, -1, SQLITE_TRANSIENT);
    check(db, sqlite3_step(st[ROUTE]));
    /* 1 when any row of uplebebi matches the dish's type, otherwise 0. It is stored in both
       STATUSI and povari. */
    const int mark = sqlite3_column_int(st[ROUTE], 0) > 0;
    sqlite3_reset(st[ROUTE]);
    sqlite3_stmt* in = st[INSERT];
    sqlite3_bind_int(in, 1, dish);
    sqlite3_bind_text(in, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(in, 3, afasi);
    sqlite3_bind_double(in, 4, gfasi);
    sqlite3_bind_double(in, 5, 1);
    sqlite3_bind_text(in, 6, "w", -1, SQLITE_STATIC);
    sqlite3_bind_text(in, 7, day, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(in, 8, mark);
    sqlite3_bind_text(in, 9, when, -1, SQLITE_TRANSIENT);
    sqlite3_bind_null(in, 10);
    sqlite3_bind_int(in, 11, mark);
    sqlite3_bind_int(in, 12, table);
    sqlite3_bind_int(in, 13, number);
    run(db, in);
    commit(db, st);
}

/* Reads without the mutex: in WAL mode a reader does not block the writer, nor the writer a
   reader. */
static void listLines(sqlite3* db, sqlite3_stmt** st, int number) {
    sqlite3_bind_int(st[LINES], 1, number);
    run(db, st[LINES]);
}

static void* device(void* arg) {
    Device* d = arg;
    sqlite3* db;
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    sqlite3_busy_timeout(db, 5000);
    /* WAL mode is recorded in the database file, but synchronous belongs to the connection, so
       each thread sets it. */
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", 0, 0, 0);
    sqlite3_stmt* st[COUNT];
    for (int i = 0; i < COUNT; ++i)
        if (sqlite3_prepare_v2(db, sql[i], -1, &st[i], NULL) != SQLITE_OK) {
            fprintf(stderr, "%s: %s\n", sql[i], sqlite3_errmsg(db));
            exit(1);
        }
    const double end = now() + seconds;
    /* The time is checked only between rounds, so the last one runs past the end and still counts.
       A round is eight write transactions: occupy, six lines and free. */
    while (now() < end) {
        const double t = now();
        const int number = setTable(db, st, d->table, 1);
        placeLine(db, st, d->table, number);
        listLines(db, st, number);
        for (int i = 0; i < 5; ++i)
            placeLine(db, st, d->table, number);
        listLines(db, st, number);
        setTable(db, st, d->table, 0);
        if (d->rounds == d->capacity) {
            /* Grows from 0 to 1024, then doubles. realloc of NULL acts as malloc, so the first
               growth needs no special case. */
            d->capacity = d->capacity ? 2 * d->capacity : 1024;
            d->roundMs = realloc(d->roundMs, (size_t)d->capacity * sizeof(double));
        }
        d->roundMs[d->rounds++] = (now() - t) * 1000;
    }
    for (int i = 0; i < COUNT; ++i)
        sqlite3_finalize(st[i]);
    sqlite3_close(db);
    return NULL;
}

static int compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    /* Gives -1, 0 or 1. Returning the difference as an int would make times less than a
       millisecond apart look equal. */
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s DATABASE DEVICES SECONDS [DISH]\n", argv[0]);
        return 2;
    }
    path = argv[1];
    const int devices = atoi(argv[2]);
    seconds = atof(argv[3]);
    if (argc > 4)
        dish = atoi(argv[4]);
    Device* d = calloc((size_t)devices, sizeof(Device));
    pthread_t* threads = calloc((size_t)devices, sizeof(pthread_t));
    const double start = now();
    for (int i = 0; i < devices; ++i) {
        /* Devices use tables 1 to DEVICES, one each, so busytable needs a row for each of these
           numbers. */
        d[i].table = i + 1;
        pthread_create(&threads[i], NULL, device, &d[i]);
    }
    long total = 0;
    for (int i = 0; i < devices; ++i) {
        pthread_join(threads[i], NULL);
        total += d[i].rounds;
    }
    /* Taken after the last join, so it covers opening the connections and the rounds that ran past
       the end, whose counts are in total. */
    const double elapsed = now() - start;
    /* At least one element, so malloc is not asked for zero bytes when no round was finished. */
    double* all = malloc((size_t)(total ? total : 1) * sizeof(double));
    long n = 0;
    for (int i = 0; i < devices; ++i)
        for (long r = 0; r < d[i].rounds; ++r)
            all[n++] = d[i].roundMs[r];
    qsort(all, (size_t)n, sizeof(double), compare);
    /* The 99th percentile is the sorted time at index 0.99 * n, rounded down: index 247 of 250
       rounds. Without any rounds it prints 0.00. */
    printf("rounds/s %.1f round_p99_ms %.2f\n", (double)total / elapsed,
           n ? all[(long)(0.99 * (double)n) < n ? (long)(0.99 * (double)n) : n - 1] : 0.0);
    return 0;
}
