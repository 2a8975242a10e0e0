#pragma once

namespace ixo::Entry {

// The process entry: picks the run from the command line, runs it and returns the exit
// status (modes that end the process themselves never return).
int run(int argc, char** argv);

} // namespace ixo::Entry
