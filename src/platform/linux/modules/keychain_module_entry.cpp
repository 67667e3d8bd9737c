// SPDX-License-Identifier: MIT
// The entry point of the module "veskaro-keychain.so" (see lazy_secret_store.h).
#include "platform/linux/dbus/qtkeychain_secret_store.h"

extern "C" Q_DECL_EXPORT veskaro::SecretStore* veskaroMakeSecretStore()
{
    return new veskaro::QtKeychainSecretStore();
}
