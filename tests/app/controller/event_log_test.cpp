// SPDX-License-Identifier: MIT
// What the diagnostic log says of the events a user causes: one line per
// event, in Japanese, with its cause; never a dictated text or a key.
#include "session_fixture.h"

#include <functional>

#include <QDir>
#include <QFile>

#include "app/dictation/status_presenter.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"

namespace veskaro::testing {
namespace {

using namespace Qt::Literals::StringLiterals;

// Takes each row of a table through the same steps: get a controller for the row's engine, empty
// the log, perform one action and compare the log with the expected line. The rows share one
// fixture, so what one changes on disk is still there for the next.
TEST_F(SessionTest, EachEventWritesOneJapaneseLineWithItsCause)
{
    // A row names only what differs: a field left out keeps its default, the on-device engine with
    // a model present.
    struct Row {
        const char* name;
        EngineKind engine = EngineKind::OnDevice;
        bool withModel = true;
        std::function<void(SessionTest&, AppController&)> act;
        QString line;
    };
    const Row rows[] = {
        {.name = "the engine switched",
         .act = [](SessionTest&, AppController& c) { c.settings().setEngineKind(ElevenLabsRecogniser::kind); },
         .line = u"認識エンジンを「ElevenLabs」に切り替えた"_s},
        {.name = "the engine switched back",
         .engine = ElevenLabsRecogniser::kind,
         .act = [](SessionTest&, AppController& c) { c.settings().setEngineKind(EngineKind::OnDevice); },
         .line = u"認識エンジンを「端末内(whisper.cpp)」に切り替えた"_s},
        {.name = "another model chosen",
         .act = [](SessionTest&, AppController& c) { c.settings().setOnDeviceModel(u"ggml-base.bin"_s); },
         .line = u"使う音声モデルを「ggml-base.bin」にした"_s},
        {.name = "a dictation without a model",
         .withModel = false,
         .act = [](SessionTest&, AppController& c) { c.session().toggle(); },
         .line = u"録音を始めなかった: "_s + StatusPresenter::kMissingModelText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing puts the folder back, so a row without a model has to come last.
        if (!row.withModel)
            QDir(modelFolder()).removeRecursively();
        engines.ready = row.withModel;
        AppController& c = ready(row.engine);
        // Drops what was logged while the controller was being made ready.
        QFile::remove(DiagnosticLog::path());
        row.act(*this, c);
        // Compares the whole list, so a second line fails the row just as a missing one does.
        EXPECT_EQ(logLines(), QStringList{row.line});
    }
}

} // namespace
} // namespace veskaro::testing
