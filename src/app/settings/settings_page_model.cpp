// SPDX-License-Identifier: MIT
#include "app/settings/settings_page_model.h"

#include <QMetaMethod>

#include "app/app_controller.h"

namespace veskaro {

SettingsPageModel::SettingsPageModel(AppController& controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    // Every signal the controller declares is a published change; listing
    // them by hand would miss the next one added.
    const QMetaObject* meta = controller.metaObject();
    const QMetaMethod changedSignal = QMetaMethod::fromSignal(&SettingsPageModel::changed);
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.access() == QMetaMethod::Public)
            connect(&controller, method, this, changedSignal);
    }
}

} // namespace veskaro
