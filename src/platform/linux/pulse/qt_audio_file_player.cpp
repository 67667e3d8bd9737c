// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/qt_audio_file_player.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include "core/history/wav_layout.h"

namespace veskaro {

namespace {

class QtSound final : public AudioFilePlayer::Sound {
public:
    QtSound(const QString& path, std::function<void()> onFinished)
    {
        m_player.setAudioOutput(&m_output);
        m_player.setSource(QUrl::fromLocalFile(path));
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [finished = std::move(onFinished)](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia && finished)
                                 finished();
                         });
    }
    ~QtSound() override { m_player.stop(); }

    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }

private:
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

} // namespace

std::unique_ptr<AudioFilePlayer::Sound> QtAudioFilePlayer::open(const QString& path, std::function<void()> onFinished)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    if (!WavLayout::parse(file.read(WavLayout::kHeadBytes)))
        return nullptr;
    return std::make_unique<QtSound>(path, std::move(onFinished));
}

} // namespace veskaro
