// SPDX-License-Identifier: MIT
#include "app/settings/settings_page_model.h"

#include <QMetaMethod>
#include <QSet>

#include "app/app_controller.h"

namespace veskaro {

SettingsPageModel::SettingsPageModel(AppController& controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    // Every signal the controller declares is a published change (listing
    // them by hand would miss the next one added), except the dictation's
    // own running outputs, which change many times a minute and decide
    // nothing on these pages.
    static const QSet<QByteArray> kDictationOutputs{"statusChanged()",      "statusTextChanged()",
                                                    "lastTextChanged()",    "insertNoticeChanged()",
                                                    "statsTeaserChanged()", "historyOpenCopyNoteChanged()",
                                                    "alertRequested(QString,QString)"};
    const QMetaObject* meta = controller.metaObject();
    const QMetaMethod changedSignal = QMetaMethod::fromSignal(&SettingsPageModel::changed);
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.access() == QMetaMethod::Public &&
            !kDictationOutputs.contains(method.methodSignature()))
            connect(&controller, method, this, changedSignal);
    }
}

AppSettings& SettingsPageModel::settings() const { return m_controller.settings(); }

} // namespace veskaro
