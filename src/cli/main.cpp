#include <iostream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/vqctl_app.h"
#include "res/shell_templates.h"
#include "shell/socket_startup.h"

int main(int argc, char** argv) {
  vq::PrepareConsole();
  // As the desktop program does before its main menu: a failure here would fail every link later.
  if (!vq::StartSockets()) {
    std::cerr << "vqctl: " << vq::res::ResString(vq::res::kIdsSocketsInitFailed) << "\n";
    return vq::kExitFailed;
  }
  const std::vector<std::string> args = vq::ProgramArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  return vq::RunVqctl(static_cast<int>(args.size()), pointers.data(), std::cout, std::cerr);
}
