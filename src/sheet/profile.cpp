// The office's profile: the Georgian settings of the desk's office and the record of its version.

#include "profile.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XFlushable.hpp>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <vector>

namespace velmora::sheet {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace {

// The office of a Georgian desk: its menus and dialogs in Georgian (libreoffice-l10n-ka),
// Georgian as the language of new text, and no automatic spell checking (checked against the
// office's English dictionary, every Georgian word was underlined in red). Its number formats
// keep following the system, as the desk's do: the bill reads a cell's text back into a
// formula, and the layer writes dates with a Georgian format of their own.
//
// The language of the menus is read only at start, before the office answers any call: it
// cannot come through the configuration API in time for the first start, so it is written
// into the profile's settings file before every start.
struct ProfileSetting {
    const char* path;
    const char* name;
    const char* value;
};
constexpr ProfileSetting menusInGeorgian[] = {
    {"/org.openoffice.Office.Linguistic/General", "UILocale", "ka"},
    {"/org.openoffice.Setup/L10N", "ooLocale", "ka"},
};

// The rest is read whenever a workbook is made: set through the configuration API as soon as
// the office answers, before the first workbook loads.
struct ApiSetting {
    const char* path;
    const char* name;
    css::uno::Any value;
};
std::vector<ApiSetting> textInGeorgian() {
    return {
        {"/org.openoffice.Office.Linguistic/General", "DefaultLocale",
         css::uno::Any(::rtl::OUString("ka-GE"))},
        {"/org.openoffice.Office.Linguistic/SpellChecking", "IsSpellAuto", css::uno::Any(false)},
    };
}

// The profile's settings under `path`, open for changes.
Reference<css::container::XNameAccess>
openForUpdate(const Reference<css::lang::XMultiServiceFactory>& provider, const char* path) {
    css::uno::Sequence<css::uno::Any> args(1);
    args.getArray()[0] <<= css::beans::PropertyValue(
        ::rtl::OUString("nodepath"), 0, css::uno::Any(::rtl::OUString::createFromAscii(path)),
        css::beans::PropertyState_DIRECT_VALUE);
    return Reference<css::container::XNameAccess>(
        provider->createInstanceWithArguments(
            ::rtl::OUString("com.sun.star.configuration.ConfigurationUpdateAccess"), args),
        UNO_QUERY_THROW);
}

// Sets the settings that differ from `settings`; whether any did.
bool applySettings(const Reference<css::lang::XMultiServiceFactory>& provider,
                   const std::vector<ApiSetting>& settings) {
    bool changed = false;
    for (const ApiSetting& s : settings) {
        const auto node = openForUpdate(provider, s.path);
        const auto name = ::rtl::OUString::createFromAscii(s.name);
        if (node->getByName(name) == s.value)
            continue;
        Reference<css::container::XNameReplace>(node, UNO_QUERY_THROW)
            ->replaceByName(name, s.value);
        Reference<css::util::XChangesBatch>(node, UNO_QUERY_THROW)->commitChanges();
        changed = true;
    }
    return changed;
}

// A headless office never records that it has run this version; without that record every
// start repeats the work of a first start after an upgrade (seconds). Record it ourselves.
void rememberVersion(const Reference<css::lang::XMultiServiceFactory>& provider) {
    const auto product = openForUpdate(provider, "/org.openoffice.Setup/Product");
    ::rtl::OUString version, last;
    product->getByName(::rtl::OUString("ooSetupVersion")) >>= version;
    product->getByName(::rtl::OUString("ooSetupLastVersion")) >>= last;
    if (version.isEmpty() || version == last)
        return;
    Reference<css::container::XNameReplace>(product, UNO_QUERY_THROW)
        ->replaceByName(::rtl::OUString("ooSetupLastVersion"), css::uno::Any(version));
    Reference<css::util::XChangesBatch>(product, UNO_QUERY_THROW)->commitChanges();
    Reference<css::util::XFlushable>(provider, UNO_QUERY_THROW)->flush();
}

} // namespace

// The office keeps the file's other settings; ours replace any earlier values of the same
// names.
void writeStartSettings(const QString& profile) {
    const QString path = profile + QStringLiteral("/user/registrymodifications.xcu");
    QDir().mkpath(profile + QStringLiteral("/user"));
    QByteArrayList kept;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        const QByteArrayList lines = old.readAll().split('\n');
        const auto ours = [](const QByteArray& line) {
            for (const ProfileSetting& s : menusInGeorgian)
                if (line.contains(QByteArray("<item oor:path=\"") + s.path +
                                  "\"><prop oor:name=\"" + s.name + "\""))
                    return true;
            return false;
        };
        for (const QByteArray& line : lines)
            if (!line.trimmed().isEmpty() && !ours(line) && !line.contains("</oor:items>"))
                kept << line;
    }
    if (kept.isEmpty() || !kept.front().startsWith("<?xml"))
        kept = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"};
    for (const ProfileSetting& s : menusInGeorgian)
        kept << QByteArray("<item oor:path=\"") + s.path + "\"><prop oor:name=\"" + s.name +
                    "\" oor:op=\"fuse\"><value>" + s.value + "</value></prop></item>";
    kept << "</oor:items>";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kept.join('\n') + '\n') < 0 ||
        !file.commit())
        qWarning().noquote() << "cannot write the office's settings to" << path;
}

void writeProfileSettings(const Reference<css::uno::XComponentContext>& context) {
    try {
        const auto provider = css::configuration::theDefaultProvider::get(context);
        if (applySettings(provider, textInGeorgian()))
            Reference<css::util::XFlushable>(provider, UNO_QUERY_THROW)->flush();
        rememberVersion(provider);
    } catch (const css::uno::Exception& e) {
        qWarning().noquote() << "cannot write the office's settings to its profile:"
                             << toQString(e.Message);
    }
}

} // namespace velmora::sheet
