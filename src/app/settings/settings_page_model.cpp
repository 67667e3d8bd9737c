// SPDX-License-Identifier: MIT
#include "app/settings/settings_page_model.h"

#include <QMetaMethod>
#include <QSet>

#include "app/controller/app_controller.h"

namespace veskaro {

SettingsPageModel::SettingsPageModel(AppController& controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    // Every signal the controller and its settings declare is a published
    // change (listing them by hand would miss the next one added), except the
    // dictation's own running outputs, which change many times a minute and
    // decide nothing on these pages, and announcements that repeat another.
    static const QSet<QByteArray> kNotChanges{"statusChanged()",      "statusTextChanged()",
                                              "lastTextChanged()",    "insertNoticeChanged()",
                                              "statsTeaserChanged()", "historyOpenCopyNoteChanged()",
                                              "alertRequested(QString,QString)",
                                              "engineKindAssigned(bool)"};
    const QMetaMethod changedSignal = QMetaMethod::fromSignal(&SettingsPageModel::changed);
    for (QObject* source : {static_cast<QObject*>(&controller), static_cast<QObject*>(&controller.settings())}) {
        const QMetaObject* meta = source->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.access() == QMetaMethod::Public &&
                !kNotChanges.contains(method.methodSignature()))
                connect(source, method, this, changedSignal);
        }
    }
}

AppSettings& SettingsPageModel::settings() const { return m_controller.settings(); }

} // namespace veskaro
