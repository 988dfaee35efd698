// Varnock: PWM and frequency generation on a Korvalt counter/timer board.
#include "control/MainUnit.h"
#include "platform/Forms.h"

int main(int argc, char *argv[])
{
    TApplication Application(argc, argv);
    Application.SetApplicationId(u"org.varnock.Varnock");
    TMainForm *MainForm = nullptr;
    Application.CreateForm(MainForm);
    Application.Run();
    return 0;
}
