// Fuzz entry point for the loan calendar file's reader: any text is read into a library's loans
// without a crash or a hang, and a text that cannot be this library's whole calendar ends no loan.

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LILoan.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextDecoding.h"
#include "platform/foundation/UndoManager.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const QString kCalendarID = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA");

struct Setting {
    QTemporaryDir home;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<LIBorrowingUser> borrower;
    std::vector<std::shared_ptr<LIMedia>> items;
};

Setting &setting()
{
    static Setting *s = [] {
        platform::setLogSink([](const QString &) {});
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "calendar_fuzz";
        static char *argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        auto *setting = new Setting;
        for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(variable, (setting->home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
        LIMedia::initializeAllKinds();
        setting->library = LILibrary::initFromPath(setting->home.path() + QStringLiteral("/Library"), setting->undo);
        setting->library->setFileWriter([](LILibrary &) { return true; });
        LILibraryFileBorrower record;
        record.personUniqueID = QStringLiteral("person-1");
        setting->borrower = LIBorrowingUser::initWithFileRecord(record, setting->library.get());
        setting->library->insertObjectInBorrowersAtIndex(setting->borrower, 0);
        for (int i = 1; i <= 3; ++i) {
            auto book = std::make_shared<LIBook>();
            book->setIdentifier(
                platform::Uuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(i)));
            setting->library->addItemsFromArray({book});
            setting->items.push_back(book);
        }
        return setting;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setting &s = setting();
    // Every input starts from the same three loans.
    s.library->setCalendarUUIDString(kCalendarID);
    for (const auto &item : s.items)
        if (!item->loan() || !item->loan()->isValid())
            LILoan::createLoanForMedia(*item, s.borrower);
    const QString text = platform::textFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    LILoan::parseVCalInfo(text, *s.library, true);
    // Property names are never folded: without these three no text is a whole calendar of the
    // library (its identifier may come folded, with parameters, or in another case of line end).
    const bool mayEndLoans = text.contains(QStringLiteral("BEGIN")) && text.contains(QStringLiteral("END")) &&
        text.contains(QStringLiteral("X-WR-RELCALID"));
    if (!mayEndLoans)
        for (const auto &item : s.items)
            if (!item->loan() || !item->loan()->isValid())
                __builtin_trap();
    s.undo->removeAllActions();
    return 0;
}
