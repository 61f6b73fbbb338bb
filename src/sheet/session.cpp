/*
 * Runs one office process and talks to it from one dedicated thread. Callers put jobs into a queue
 * with post(); loop() takes them one by one, and runJob() turns their exceptions into an error
 * stored in the job. The first job is connect(), which spawns the office and tries its pipe until
 * it answers, so later jobs find either a working connection or a broken session. Once broken_ is
 * set the session does not recover: what is queued fails, stopping_ turns new jobs away, and the
 * thread ends. The queue, the process state, the end of the thread and each job have their own
 * mutex.
 */
#include "session.h"

#include "profile.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; spawn() passes it on, so the office inherits the
// environment.
extern char** environ;

namespace velmora::sheet {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace message {
const QString cannotStart = QStringLiteral("ცხრილების პროგრამა (LibreOffice Calc) ვერ ჩაირთო.");
const QString died = QStringLiteral("ცხრილების პროგრამა გაითიშა; სცადეთ ხელახლა.");
const QString timedOut = QStringLiteral("ცხრილების პროგრამამ დროულად არ უპასუხა; სცადეთ ხელახლა.");
const QString failed = QStringLiteral("ცხრილთან მუშაობა ვერ მოხერხდა.");
// %1 is left for the caller to fill with arg().
const QString templateNotOpened = QStringLiteral("ცხრილის შაბლონი ვერ გაიხსნა: %1");
const QString printFailed = QStringLiteral("ბეჭდვა ვერ მოხერხდა.");
const QString workbookLost = QStringLiteral("ცხრილი დაიკარგა: ცხრილების პროგრამა ხელახლა ჩაირთო.");
const QString workbookClosed = QStringLiteral("ცხრილი უკვე დახურულია.");
} // namespace message

// Both string types hold UTF-16 units, so the data is copied as it is. Passing the length keeps
// embedded zero characters.
QString toQString(const ::rtl::OUString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}

::rtl::OUString toOUString(const QString& s) {
    return ::rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), s.size());
}

::rtl::OUString fileUrl(const QString& path) {
    return toOUString(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
}

// Builds the named arguments that UNO calls take. The sequence gets its full size first and is
// then filled through one pointer; names must be ASCII.
css::uno::Sequence<css::beans::PropertyValue>
properties(std::initializer_list<std::pair<const char*, css::uno::Any>> values) {
    css::uno::Sequence<css::beans::PropertyValue> out(sal_Int32(values.size()));
    auto* p = out.getArray();
    for (const auto& [name, value] : values)
        *p++ = css::beans::PropertyValue(::rtl::OUString::createFromAscii(name), 0, value,
                                         css::beans::PropertyState_DIRECT_VALUE);
    return out;
}

namespace {

// The local UNO runtime, made once per program from the office's own bootstrap files.
Reference<css::uno::XComponentContext> localContext() {
    // Never destroyed: the UNO runtime is not to be torn down while the program exits.
    static auto* context = [] {
        ::rtl::Bootstrap::set(
            ::rtl::OUString("URE_BOOTSTRAP"),
            toOUString(
                QStringLiteral("vnd.sun.star.pathname:" VELMORA_OFFICE_PROGRAM "/fundamentalrc")));
        // URE_BOOTSTRAP has to be set before this call, which reads it. The static initializer
        // runs once even when several threads arrive together.
        return new Reference<css::uno::XComponentContext>(
            ::cppu::defaultBootstrap_InitialComponentContext());
    }();
    return *context;
}

// Atomic, because sessions may be made on different threads.
std::atomic<int> pipeCounter{0};

constexpr int restartExitCode = 81; // the office asks to be started again (new profile)

} // namespace

// Nothing is started here; start() does that. The session keeps the profile lock as long as it
// lives, so the profile stays reserved while its office may be running.
Session::Session(const SessionSettings& settings, std::shared_ptr<QLockFile> profileLock)
    : settings_(settings), profileLock_(std::move(profileLock)) {
    // The process id separates programs and the counter separates sessions within one:
    // velmora-4321-1, then velmora-4321-2. spawn() and connect() both build on this name and must
    // agree.
    pipeName_ = QStringLiteral("velmora-%1-%2").arg(::getpid()).arg(++pipeCounter);
}

// While loop() runs, its own shared_ptr keeps the session alive, so this comes after the thread
// has let go. An office still running is killed and reaped without a warning.
Session::~Session() {
    kill(nullptr);
}

// Returns at once, without waiting for the office. A failed start shows itself later, through the
// errors of the jobs that follow.
std::shared_ptr<Session> Session::start(const SessionSettings& settings,
                                        std::shared_ptr<QLockFile> profileLock) {
    // A write to a pipe whose office died must fail, not end this program.
    struct sigaction current {};
    // Changed just where the default action is still in place; a handler the program has set is
    // kept.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<Session> session(new Session(settings, std::move(profileLock)));
    auto job = std::make_shared<Job>();
    job->failure = message::cannotStart;
    // A shared_ptr in the job would make a cycle, from the session to its queue to the job and
    // back.
    std::weak_ptr<Session> weak = session;
    job->work = [weak] {
        if (auto s = weak.lock())
            s->connect();
    };
    // Queued before the thread exists and before the caller gets the session, so connect() runs
    // ahead of all other jobs.
    session->post(job);
    // The thread keeps the session while it runs; the process dies with the thread
    // (PR_SET_PDEATHSIG), so it never outlives the program.
    std::thread(&Session::loop, session).detach();
    return session;
}

// Either queues the job or finishes it with an error, so whoever waits on job->finished wakes up
// both ways.
void Session::post(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard lock(queueMutex_);
        // Checked under the same lock as the push. loop() decides to end under this lock too, so
        // no job can slip into a queue that nobody reads any more.
        if (!stopping_) {
            jobs_.push_back(job);
            queued_.notify_one();
            return;
        }
    }
    // The thread has stopped or is stopping: nobody would run the job.
    {
        std::lock_guard lock(job->mutex);
        job->error = std::make_exception_ptr(Error(message::died));
        job->done = true;
    }
    job->finished.notify_all();
}

// Takes the session by value, which keeps it alive until the thread is done.
void Session::loop(std::shared_ptr<Session> self) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(self->queueMutex_);
            self->queued_.wait(lock, [&] { return self->stopping_ || !self->jobs_.empty(); });
            // Being asked to stop is not enough to leave: the queue is emptied first, so nobody
            // waits for a job that is dropped.
            if (self->jobs_.empty())
                break;
            job = std::move(self->jobs_.front());
            self->jobs_.pop_front();
        }
        // Runs without the queue lock, so others can post while the office works.
        self->runJob(*job);
        {
            // Set under the job's mutex, after job.error has been written: a waiter that sees
            // `done` sees the error too and cannot miss the wake-up.
            std::lock_guard lock(job->mutex);
            job->done = true;
        }
        job->finished.notify_all();
        job.reset();
        if (self->broken_) {
            // Fail what is left at once; nobody may queue behind a dead office.
            std::lock_guard lock(self->queueMutex_);
            // With three jobs queued and the office found dead in the second, the third fails in
            // runJob() without touching the office, and then the loop ends.
            self->stopping_ = true;
        }
    }
    // Release the office's objects here, on the thread that made them.
    self->desktop_.clear();
    self->context_.clear();
    {
        // Comes after the references are cleared, so a true answer from waitForThread() also means
        // that they are gone.
        std::lock_guard lock(self->endMutex_);
        self->threadEnded_ = true;
    }
    self->ended_.notify_all();
}

// Returns false if the limit passes first, and true at once if the thread has already ended.
bool Session::waitForThread(std::chrono::milliseconds limit) {
    std::unique_lock lock(endMutex_);
    return ended_.wait_for(lock, limit, [this] { return threadEnded_; });
}

// An Error passes through unchanged, as it already carries its message. Other failures are logged
// and then sorted by whether the office is still alive.
void Session::runJob(Job& job) {
    if (broken_) {
        job.error = std::make_exception_ptr(Error(message::died));
        return;
    }
    try {
        job.work();
        return;
    } catch (const Error&) {
        job.error = std::current_exception();
        return;
    } catch (const css::uno::Exception& e) {
        if (!broken_) // not when the office was stopped on purpose
            qWarning().noquote() << "office call failed:" << toQString(e.Message);
    } catch (const std::exception& e) {
        if (!broken_)
            qWarning().noquote() << "office call failed:" << e.what();
    }
    // A killed office may linger a moment before it can be reaped, but its connection is
    // already gone: ask the connection too.
    if (!ready_ || !processAlive() || !connectionAlive()) {
        kill("the office or its connection is gone");
        // ready_ tells whether connect() ever got through, and so whether the office died at work
        // or failed to start.
        job.error = std::make_exception_ptr(Error(ready_ ? message::died : message::cannotStart));
    } else {
        // The office still answers, so just this job failed: it gets its own message and the
        // session goes on with the next one.
        job.error = std::make_exception_ptr(Error(job.failure));
    }
}

// Must run on the session's thread, since the death signal set below follows the thread that
// forked. All strings are prepared before fork(), because the child of a program with several
// threads may not allocate memory.
void Session::spawn() {
    const QByteArray program = VELMORA_OFFICE_PROGRAM "/soffice.bin";
    const QByteArray profile =
        "-env:UserInstallation=" + QUrl::fromLocalFile(settings_.profile).toEncoded();
    const QByteArray accept = "--accept=pipe,name=" + pipeName_.toUtf8() + ";urp;";
    const QByteArray mode = settings_.headless ? "--headless" : "--invisible";
    QList<QByteArray> args = {program,       profile,    accept,        mode,
                              "--norestore", "--nologo", "--nodefault", "--nolockcheck"};
    // The pointers lead into the byte arrays of `args`, which must stay unchanged until execve().
    // The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(settings_.profile + QStringLiteral("/office.log"));

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw Error(message::cannotStart);
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no signal would ever come; a changed
        // parent id reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0); // a Ctrl+C in the terminal is for the program, not for the office
        // Appending keeps the output of earlier starts, and 0600 lets the owner alone read it.
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0)
            ::dup2(in, 0);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    // The three calls that look at the process use this lock; pid_ and reaped_ change together, so
    // a restarted office is not taken for the one already reaped.
    std::lock_guard lock(processMutex_);
    pid_ = pid;
    reaped_ = false;
}

// Tries the pipe about every 100 ms until the office answers, ends or runs out of time. Exceptions
// other than NoConnectException leave for runJob(), which kills the office because ready_ is not
// yet set.
void Session::connect() {
    QDir().mkpath(settings_.profile);
    // Has to come before spawn(), as the office reads these settings while starting.
    writeStartSettings(settings_.profile);
    auto local = localContext();
    auto resolver = css::bridge::UnoUrlResolver::create(local);
    const auto url = toOUString(
        QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName_));
    // Started once, so the time limit covers the restarts as well.
    QElapsedTimer clock;
    clock.start();
    spawn();
    int restarts = 0;
    for (;;) {
        try {
            Reference<css::uno::XInterface> remote = resolver->resolve(url);
            context_.set(remote, UNO_QUERY_THROW);
            desktop_ = css::frame::Desktop::create(context_);
            writeProfileSettings(context_);
            // Set last, when the desktop and the settings are in place; terminate() and runJob()
            // rely on it.
            ready_ = true;
            stopOfficeAtExit();
            qInfo().noquote() << QStringLiteral("office started (pid %1, %2 ms)")
                                     .arg(pid_.load())
                                     .arg(clock.elapsed());
            return;
        } catch (const css::connection::NoConnectException&) {
            // not listening yet
        }
        if (!processAlive()) {
            int status = 0;
            {
                std::lock_guard lock(processMutex_);
                status = exitStatus_;
            }
            // Two restarts at most: the first two exits with this code spawn again, the third
            // gives up. Other codes are not counted and fail at once.
            if (status == restartExitCode && ++restarts < 3) {
                spawn();
                continue;
            }
            qWarning().noquote() << QStringLiteral("the office ended at start (status %1); see %2")
                                        .arg(status)
                                        .arg(settings_.profile + QStringLiteral("/office.log"));
            // The process has already been reaped, so there is nothing to kill; loop() sees the
            // flag and closes the queue.
            broken_ = true;
            throw Error(message::cannotStart);
        }
        if (clock.elapsed() > settings_.startTimeout.count()) {
            kill("the office did not start in time");
            throw Error(message::cannotStart);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool Session::connectionAlive() {
    try {
        // getServiceManager() goes across the connection, so a dead one throws here. Before
        // connect() has succeeded the reference is empty, and the answer is false.
        return context_.is() && context_->getServiceManager().is();
    } catch (const css::uno::RuntimeException&) {
        return false;
    }
}

// Also collects the exit status when the process has ended. reaped_ then prevents another
// waitpid() or kill on a number the system may have given to a new process.
bool Session::processAlive() {
    std::lock_guard lock(processMutex_);
    if (pid_ == 0 || reaped_)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    reaped_ = true;
    // The shell's convention: exit code 81 stays 81, while death by signal 9 becomes 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Asks the office to close, waits for its process to end, and kills it if it has not. Not to be
// called from a job: it would wait for work that the same thread has to do.
void Session::terminate(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (ready_ && !broken_) {
        auto job = std::make_shared<Job>();
        // The plain `this` holds even if the wait below gives up early, since loop(), which runs
        // the job, keeps the session alive.
        job->work = [this] {
            auto documents = desktop_->getComponents()->createEnumeration();
            while (documents->hasMoreElements()) {
                // Caught per document, so one that refuses to close does not keep the others open.
                try {
                    const auto document = documents->nextElement();
                    Reference<css::util::XModifiable> modifiable(document, css::uno::UNO_QUERY);
                    // Marked as unmodified, so that unsaved changes do not hold up the closing.
                    if (modifiable.is())
                        modifiable->setModified(false);
                    Reference<css::util::XCloseable> closeable(document, css::uno::UNO_QUERY);
                    if (closeable.is())
                        closeable->close(true);
                } catch (const css::uno::Exception&) {
                }
            }
            try {
                desktop_->terminate();
            } catch (const css::uno::RuntimeException&) {
                // the connection ends with the office
            }
        };
        post(job);
        std::unique_lock lock(job->mutex);
        // Both waits share one deadline: with a limit of 5 s and 2 s spent on closing, the process
        // has 3 s left to end.
        job->finished.wait_until(lock, deadline, [&] { return job->done; });
    }
    while (processAlive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Needed even when the office has ended by itself, as it also marks the session broken and
    // stops the thread.
    kill(nullptr);
}

void Session::kill(const char* why) {
    // Set before the signal goes out, so that a job interrupted by it is not logged as a failed
    // call.
    const bool wasBroken = broken_.exchange(true);
    {
        std::lock_guard lock(processMutex_);
        if (pid_ != 0 && !reaped_) {
            if (why)
                qWarning().noquote() << QStringLiteral("stopping the office (pid %1): %2")
                                            .arg(pid_.load())
                                            .arg(QString::fromUtf8(why));
            ::kill(pid_, SIGKILL);
            int status = 0;
            // Waits until the killed process is really gone, so it leaves no zombie; a wait
            // interrupted by a signal is taken up again.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            exitStatus_ = 128 + SIGKILL;
        }
    }
    // If the session was already broken, whoever broke it sees to the queue, as loop() does after
    // the job that failed.
    if (!wasBroken) {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queued_.notify_all();
}

} // namespace velmora::sheet
