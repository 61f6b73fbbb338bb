// The one office process of the program: its profile folder, its start and restart, the
// wait for its calls and its stop at exit.

#include "document.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

namespace velmora::sheet {

struct Office::Impl {
    mutable std::mutex mutex;
    OfficeOptions options;
    std::shared_ptr<Session> session;
    std::shared_ptr<QLockFile> profileLock;
    QString profile;

    // The running session, or a new one when there is none or it died.
    std::shared_ptr<Session> current() {
        std::lock_guard lock(mutex);
        if (session && !session->broken() && (!session->ready() || session->processAlive()))
            return session;
        if (session) {
            session->kill("the office ended");
            qWarning().noquote() << "starting the office again";
        }
        claimProfile();
        SessionSettings settings;
        settings.profile = profile;
        settings.headless = !displayAvailable();
        settings.startTimeout = options.startTimeout;
        session = Session::start(settings, profileLock);
        return session;
    }

    // One profile folder per running program: the first numbered folder whose lock is free.
    // It is kept for the program's life and reused by later runs.
    void claimProfile() {
        if (profileLock)
            return;
        QString base = options.profileFolder;
        if (base.isEmpty())
            base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                   QStringLiteral("/velmora/office");
        QDir().mkpath(base);
        for (int n = 0; n < 100; ++n) {
            auto lock = std::make_shared<QLockFile>(base + QStringLiteral("/%1.lock").arg(n));
            lock->setStaleLockTime(0);
            if (lock->tryLock(0)) {
                profileLock = lock;
                profile = base + QStringLiteral("/%1").arg(n);
                return;
            }
        }
        qWarning().noquote() << "no free office profile in" << base;
        throw Error(message::cannotStart);
    }

    void shutdown() {
        std::shared_ptr<Session> last;
        {
            std::lock_guard lock(mutex);
            last = std::move(session);
        }
        if (!last)
            return;
        last->terminate(std::chrono::seconds(3));
        last->waitForThread(std::chrono::seconds(5));
        std::lock_guard lock(mutex);
        profileLock.reset(); // the profile is free for the next program
    }

    static bool displayAvailable() {
        if (qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return false;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const QString platform = QGuiApplication::platformName();
            return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
        }
        return true;
    }
};

namespace {
Office::Impl* theOffice = nullptr;
}

Office& Office::instance() {
    // Never destroyed; at exit the office is stopped and its thread let finish first, so that
    // no call is under way while the program's libraries are torn down.
    static Office* office = [] {
        auto* o = new Office;
        if (QCoreApplication::instance())
            qAddPostRoutine([] { theOffice->shutdown(); });
        return o;
    }();
    return *office;
}

Office::Office() : impl_(std::make_unique<Impl>()) {
    theOffice = impl_.get();
}
Office::~Office() = default;

void Office::configure(OfficeOptions options) {
    std::lock_guard lock(impl_->mutex);
    impl_->options = std::move(options);
}

OfficeOptions Office::options() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->options;
}

void Office::startInBackground() {
    impl_->current();
}

qint64 Office::processId() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->session || impl_->session->broken())
        return 0;
    return impl_->session->pid();
}

bool Office::hasDisplay() const {
    return Impl::displayAvailable();
}

std::unique_ptr<Workbook> Office::fromTemplate(const QString& templatePath) {
    const QFileInfo file(templatePath);
    if (!file.isFile() || !file.isReadable()) {
        qWarning().noquote() << "template not found:" << templatePath;
        throw Error(message::templateNotOpened.arg(file.fileName()));
    }
    const auto url = fileUrl(file.absoluteFilePath());
    const auto load = [url](const std::shared_ptr<Session>& session) {
        Reference<css::frame::XComponentLoader> loader(session->desktop(), UNO_QUERY_THROW);
        const auto args = properties({
            {"AsTemplate", Any(true)},
            {"Hidden", Any(true)},
            {"MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)},
        });
        auto doc = std::make_shared<Workbook::Document>();
        doc->component = loader->loadComponentFromURL(url, ::rtl::OUString("_blank"), 0, args);
        Reference<css::sheet::XSpreadsheetDocument> spreadsheet(doc->component, UNO_QUERY);
        if (!spreadsheet.is()) {
            qWarning().noquote() << "not a spreadsheet:" << toQString(url);
            Reference<css::util::XCloseable> closeable(doc->component, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            throw css::uno::RuntimeException(::rtl::OUString("not a spreadsheet"));
        }
        // A template may carry its own setting; a workbook of the desk is never spell checked.
        Reference<css::beans::XPropertySet>(doc->component, UNO_QUERY_THROW)
            ->setPropertyValue(::rtl::OUString("SpellOnline"), Any(false));
        Reference<css::container::XIndexAccess> sheets(spreadsheet->getSheets(), UNO_QUERY_THROW);
        doc->firstSheet.set(sheets->getByIndex(0), UNO_QUERY_THROW);
        return doc;
    };
    const QString failure = message::templateNotOpened.arg(file.fileName());
    auto session = impl_->current();
    const bool wasReady = session->ready();
    try {
        auto document = call(session, failure, [session, load] { return load(session); });
        return std::unique_ptr<Workbook>(new Workbook(session, document));
    } catch (const Error& e) {
        // An office that ended since its last use (killed, crashed) is noticed only now:
        // start a new one once. Not after a time limit, which has been waited for already.
        if (!wasReady || !session->broken() || e.message() != message::died)
            throw;
    }
    session = impl_->current();
    auto document = call(session, failure, [session, load] { return load(session); });
    return std::unique_ptr<Workbook>(new Workbook(session, document));
}

void stopOfficeAtExit() {
    // With an application object the office stops when it is destroyed (see instance()).
    if (QCoreApplication::instance())
        return;
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { theOffice->shutdown(); }); });
}

void waitFor(const std::shared_ptr<Session>& session, const std::shared_ptr<Job>& job) {
    const OfficeOptions options = Office::instance().options();
    const bool starting = !session->ready();
    const auto limit =
        options.callTimeout + (starting ? options.startTimeout : decltype(options.callTimeout){});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    session->post(job);
    bool done = false;
    if (!options.pause) {
        std::unique_lock lock(job->mutex);
        done = job->finished.wait_until(lock, deadline, [&] { return job->done; });
    } else {
        int step = 1;
        for (;;) {
            {
                std::lock_guard lock(job->mutex);
                done = job->done;
            }
            if (done || std::chrono::steady_clock::now() >= deadline)
                break;
            options.pause(step);
            step = std::min(step * 2, 8);
        }
    }
    if (!done) {
        const bool wasReady = session->ready();
        session->kill("a call passed its time limit");
        throw Error(wasReady ? message::timedOut : message::cannotStart);
    }
    if (job->error)
        std::rethrow_exception(job->error);
}

} // namespace velmora::sheet
