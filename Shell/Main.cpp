// The player's process: the start-up search, then the engine in its window until the
// player stops.
#include "Shell/ShellStartUp.h"
#include "Shell/ShellWindow.h"

#include <cstdio>

int main(int argc, char** argv)
{
    Quarrion::Shell::StartUpPlan plan = Quarrion::Shell::PlanStartUp(argc, argv, stdout, stderr);
    std::fflush(stdout);
    if (plan.iExitStatus >= 0)
        return plan.iExitStatus;
    return Quarrion::Shell::RunPlayer(plan);
}
