#pragma once
// What the script engine tells the window that owns the stage. The main window implements it;
// the engine never knows the main window's own class. Both calls are made synchronously, from
// inside the engine call that caused them, and the window handles them before the engine goes on.

class IEngineHost {
public:
    // The question's script has ended, the question has no script, or a restored stage has
    // nothing left to animate.
    virtual void QuestionReady() = 0;
    // The trainee picked an item of a stage picture's pop-up menu; the item's number is in the
    // picture control's Tag.
    virtual void ListSelect() = 0;

protected:
    ~IEngineHost() = default;
};
