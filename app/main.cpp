#include "app/program.h"
#include "platform/display.h"

int main(int argc, char* argv[])
{
    // Before the application object: without a screen Qt would abort.
    platform::ChooseHeadlessPlatform();
    return RunProgram(argc, argv);
}
