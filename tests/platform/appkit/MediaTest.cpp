#include "platform/appkit/Presenter.h"
#include "platform/appkit/Printing.h"
#include "platform/appkit/Sound.h"
#include "platform/appkit/Speech.h"
#include "platform/foundation/MultimediaBackEnd.h"

#include "support/ChildTest.h"
#include "support/FakeMedia.h"
#include "support/FakePresenter.h"
#include "support/LogCapture.h"
#include "support/PdfCapture.h"
#include "support/TestHooks.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QTextToSpeech>

#include <gtest/gtest.h>

using namespace platform;

TEST(Sound, TestsHearTheRecordingFakeAndAMissingSoundIsSilenceWithOneLogLine)
{
    EXPECT_TRUE(playSound(QStringLiteral("beep")));
    beep();
    EXPECT_EQ(vltest::fakeSounds().played, QStringList{QStringLiteral("beep")});
    EXPECT_EQ(vltest::fakeSounds().beeps, 1);

    // The real player: no such sound (or no audio output at all here): nothing plays, one line.
    QtSoundPlayer player;
    player.setSearchPaths({vltest::testHome() + QStringLiteral("/%1.wav")});
    vltest::clearCapturedLog();
    EXPECT_FALSE(player.play(QStringLiteral("noSuchSound")));
    EXPECT_FALSE(player.play(QStringLiteral("noSuchSound")));
    EXPECT_EQ(vltest::capturedLog().size(), 1) << vltest::capturedLog().join('\n').toStdString();
}

TEST(Sound, TheNamedSoundsAreBuiltInPcmWaveFiles)
{
    for (const QString &name : {QStringLiteral("beep"), QStringLiteral("mailSent")}) {
        SCOPED_TRACE(name.toStdString());
        QFile file(QStringLiteral(":/sounds/%1.wav").arg(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        ASSERT_GT(wav.size(), 44);
        EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
        EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
        EXPECT_EQ(wav.mid(20, 2), QByteArray("\x01\x00", 2));  // PCM
        // Found by the real player: it plays, or says the machine has no audio output.
        QtSoundPlayer player;
        vltest::clearCapturedLog();
        player.play(name);
        EXPECT_FALSE(vltest::capturedLogContains(QStringLiteral("No sound named")));
    }
}

TEST(Sound, TheRealPlayerPlaysOrSaysOnceWhyNot)
{
    QtSoundPlayer player;
    vltest::clearCapturedLog();
    const bool first = player.play(QStringLiteral("beep"));
    const bool second = player.play(QStringLiteral("mailSent"));
    if (multimediaBackEndIsInstalled())
        return;  // played, or no audio output: the test above covers both
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(vltest::capturedLog(), QStringList{QStringLiteral("No multimedia back end: sound \"beep\" not played")});
}

TEST(Sound, WithoutAMediaBackEndTheProgramStaysSilentAndGoesOn)
{
    // Qt Multimedia ends a process that uses it without a back end, and chooses the back end once
    // per process: the case above runs again in a child that asks for one that is not there.
    vltest::expectTestPassesInChild(QStringLiteral("Sound.TheRealPlayerPlaysOrSaysOnceWhyNot"),
                                    QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("none"));
}

TEST(Speech, TheRecognizerIsNotAvailableOnLinuxAndKeepsItsSettings)
{
    UnavailableSpeechRecognizer recognizer;
    EXPECT_FALSE(recognizer.isAvailable());
    recognizer.setCommands({QStringLiteral("Moby-Dick"), QStringLiteral("Emma")});
    recognizer.startListening();
    EXPECT_FALSE(recognizer.isListening());
    EXPECT_EQ(recognizer.commands(), (QStringList{"Moby-Dick", "Emma"}));

    // In tests every recognizer made is a fake that hears what it is told.
    std::unique_ptr<SpeechRecognizer> made = SpeechRecognizer::make();
    ASSERT_EQ(vltest::fakeRecognizers().size(), 1u);
    QString heard;
    made->setCommands({QStringLiteral("Emma")});
    made->setCommandHandler([&](const QString &c) { heard = c; });
    EXPECT_FALSE(vltest::fakeRecognizers()[0]->hear(QStringLiteral("Emma")));  // not listening yet
    made->startListening();
    EXPECT_TRUE(vltest::fakeRecognizers()[0]->hear(QStringLiteral("Emma")));
    EXPECT_EQ(heard, QStringLiteral("Emma"));
    made.reset();
    EXPECT_TRUE(vltest::fakeRecognizers().empty());
}

TEST(Speech, TheSynthesizerWithoutAnEngineIsSilentAndSaysSoOnce)
{
    SpeechSynthesizer &shared = SpeechSynthesizer::shared();
    EXPECT_EQ(&shared, &vltest::fakeSynthesizer());
    shared.setVoice(QStringLiteral("speech.voice.Vicki"));
    EXPECT_TRUE(shared.startSpeaking(QStringLiteral("Emma")));
    ASSERT_EQ(vltest::fakeSynthesizer().spoken.size(), 1u);
    EXPECT_EQ(vltest::fakeSynthesizer().spoken[0].voice, QStringLiteral("speech.voice.Vicki"));

    if (!QTextToSpeech::availableEngines().isEmpty())
        return;  // a machine with an engine speaks; the silent path is for machines without
    QtSpeechSynthesizer real;
    vltest::clearCapturedLog();
    EXPECT_FALSE(real.startSpeaking(QStringLiteral("Emma")));
    EXPECT_FALSE(real.setVoice(QStringLiteral("voice.Vicki")));
    EXPECT_FALSE(real.isSpeaking());
    EXPECT_EQ(vltest::capturedLog(),
              QStringList{QStringLiteral("Speech synthesis is not available: no speech engine installed")});
}

namespace {
// A tall view that records where each page's painting lands.
class RecordingView : public PrintableView {
public:
    QSizeF bounds{540, 1500};
    struct Painted {
        QRectF dirty;
        QPointF deviceOrigin;  // where the page's rectangle starts on the device
        bool printing;
    };
    std::vector<Painted> painted;
    QSizeF printBounds() const override { return bounds; }
    void paint(QPainter &painter, const QRectF &dirty) override
    {
        painted.push_back({dirty, painter.transform().map(dirty.topLeft()), isPrinting()});
        painter.fillRect(dirty, Qt::black);
    }
};
}  // namespace

TEST(Printing, AViewIsPrintedPageByPageInPointsInsideTheMargins)
{
    PrintInfo letter;
    EXPECT_EQ(letter.imageablePageSize(), QSizeF(540, 720));
    RecordingView view;
    vltest::PdfCapture pdf;
    PrintOperation op(view, letter);
    EXPECT_FALSE(isPrinting());
    ASSERT_TRUE(op.runOperation(pdf.writer()));
    EXPECT_FALSE(isPrinting());
    EXPECT_EQ(op.pagesPrinted(), 3);
    EXPECT_EQ(pdf.pageCount(), 3);
    ASSERT_EQ(view.painted.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.painted[i].dirty, QRectF(0, 720.0 * i, 540, 720));
        EXPECT_EQ(view.painted[i].deviceOrigin, QPointF(0, 0));
        EXPECT_TRUE(view.painted[i].printing);
    }
    // Landscape Letter: the page is 720 wide, so the same view takes 540-high pages.
    PrintInfo landscape;
    landscape.orientation = QPageLayout::Landscape;
    EXPECT_EQ(landscape.imageablePageSize(), QSizeF(720, 540));
    EXPECT_EQ(PrintInfo::fromPageLayout(landscape.pageLayout()).imageablePageSize(), QSizeF(720, 540));
    view.painted.clear();
    vltest::PdfCapture wide;
    ASSERT_TRUE(PrintOperation(view, landscape).runOperation(wide.writer()));
    ASSERT_EQ(view.painted.size(), 3u);
    EXPECT_EQ(view.painted[2].dirty, QRectF(0, 1080, 720, 540));
}

TEST(Printing, MarginsLeavingNoRoomOrAnEmptyViewPrintNothing)
{
    RecordingView view;
    PrintInfo crowded;
    crowded.margins = QMarginsF(300, 36, 320, 36);
    vltest::PdfCapture pdf;
    EXPECT_FALSE(PrintOperation(view, crowded).runOperation(pdf.writer()));
    EXPECT_TRUE(view.painted.empty());
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("no room")));
    view.bounds = QSizeF(0, 0);
    EXPECT_FALSE(PrintOperation(view).runOperation(pdf.writer()));
    EXPECT_TRUE(view.painted.empty());
}

TEST(Printing, TheDialogGoesThroughThePresenterAndCancellingPrintsNothing)
{
    RecordingView view;
    PrintOperation op(view);
    vltest::fakePresenter().answerPrintDialog(false);
    std::optional<bool> done;
    op.runOperationModalForWindow(nullptr, [&](bool printed) { done = printed; });
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(*done);
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::PrintDialog), 1);
    EXPECT_TRUE(view.painted.empty());
}
