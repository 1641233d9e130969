// Keeps the terminal usable whatever ends or pauses the program.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or SIGINT and SIGQUIT
// sent from outside: the terminal's line settings and screen are put back and
// the signal takes its course. SIGHUP and SIGTERM: the same restore, then the
// signal is only remembered, so the program can keep its work before it ends
// (further ones, even after the restore, are only remembered too). SIGTSTP
// (and Ctrl+Z, which the terminal backend turns into it): the terminal is
// restored, the process stops, and on SIGCONT the program's screen comes back
// and a redraw is asked for. A signal ignored when the program starts (nohup)
// stays ignored.
//
// Only async-signal-safe calls in the handlers: line settings and fixed
// bytes prepared at arming time.
#pragma once
#include <termios.h>

#include <string>

namespace plat {

// shell: the line settings to give back; leave: the bytes that take the
// terminal off the program's screen; enter: the bytes that bring it back.
void ArmSignalGuard(const struct termios& shell, const std::string& leave, const std::string& enter);
// The line settings of the program's screen, restored on resume.
void SetProgramModes(const struct termios& program);
// The terminal has been restored by the program itself.
void TerminalReleased();
void DisarmSignalGuard();

// SIGHUP or SIGTERM received (or a hang-up noted), else 0.
int PendingHangUp();
void NoteHangUp(int signal);
// True once after a resume from a stop; RedrawPending looks without taking.
bool TakeRedrawRequest();
bool RedrawPending();
// Stops the process as Ctrl+Z would.
void SuspendProcess();

}  // namespace plat
