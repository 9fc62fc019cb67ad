// TOneInstance: keeps a program from running twice, through a named mutex held by the first copy.
#pragma once
#include <windows.h>

#include <string>

#include "framework/Components.h"

// Carries the text of the guard's messages to the application's exception report.
class EOneInstance : public Exception { using Exception::Exception; };

// The guard mutex's name: the one the program chose, else the running program's file name, extension
// included, without its folder.
std::string GuardMutexName();
// Chooses the guard mutex's name for every guard of the program, before the first one is loaded: a
// program that knows what it guards (the installer: its product) names that, not its own file name,
// which a copy renamed by a browser ("(1)") or a planted program holding the name would defeat.
void SetGuardMutexName(const std::string& name);

class TOneInstance : public TComponent {
public:
    // Raises Exception("Programa já esta rodando. " + owner's name) when the owner already has a
    // guard, and Exception when there is no owner.
    explicit TOneInstance(TComponent* owner);
    // The first copy releases the mutex; a later one may bring the first copy's window forward.
    ~TOneInstance() override;
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    bool Terminate = true;
    bool InformUser = false;
    bool RaisePriorInstance = false;
    TNotifyEvent ApplicationExists;

    // After the owner's window resource is read: the check (skipped while designing).
    void Loaded() override;

    bool OwnsMutex() const { return ownsMutex_; }
    HANDLE MutexHandle() const { return mutex_; }
    const std::string& AppTitle() const { return appTitle_; }

    static constexpr const char* kRunningLong =
        "Another instance of this application appears to be running. You must \r\n"
        "close any previous instances before continuing. ";
    static constexpr const char* kRunningShort = "Another instance of this application appears to be running!";

private:
    void Check();
    // Creates the guard mutex, or finds that another copy holds it, in one step: checking first and
    // creating afterwards would let two copies started together both see no mutex and both run.
    // False when another copy holds it; true when this copy does (or could not make it and saw no
    // other copy, after reporting the failure).
    bool ClaimGuardMutex();
    void CloseGuardMutex();
    void ActivatePriorInstance();
    void ShowGuardError(const std::string& text);
    void ReportGuardFailure(const std::string& text, const std::string& message);

    HANDLE mutex_ = nullptr;
    bool ownsMutex_ = false;
    std::string appTitle_;
};
