#pragma once

#include <QString>

// Which boot of the machine this is: the same text for as long as it runs, another after a
// restart, so that what must not outlive a reboot can tell.
namespace boot_identity {

QString current();

} // namespace boot_identity
