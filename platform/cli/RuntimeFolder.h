#pragma once

namespace zvcli
{

// For a program that starts a Qt GUI application: where XDG_RUNTIME_DIR is not set (a
// shell without a login session), points it at the folder Qt would fall back to,
// <temp>/runtime-<user>, made private if it is new. Qt then takes it without the warning it
// prints about the missing variable on every start. Called once the command line is judged,
// just before the application (which makes the folder anyway): printing the usage, asked for
// or after a refusal, creates nothing.
void provideRuntimeFolder();

} // namespace zvcli
