#pragma once
// What the sign-in list asks of the main window. The main window implements it; the list calls
// it synchronously, and the call returns once the main window has handled it.

class SignInHost {
public:
    // The chosen user is in the list's Tag (group * 256 + user): start the session
    // (WM_STARTSESSION, both parameters 0).
    virtual void StartSession() = 0;

protected:
    ~SignInHost() = default;
};
