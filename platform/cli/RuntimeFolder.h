#pragma once

namespace zvcli
{

// For a program that starts a Qt GUI application: where XDG_RUNTIME_DIR is not set (a
// shell without a login session), points it at the folder Qt would fall back to,
// <temp>/runtime-<user>, made private if it is new. Qt then takes it without the warning it
// prints about the missing variable on every start.
void provideRuntimeFolder();

} // namespace zvcli
