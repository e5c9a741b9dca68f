# Question 3: the clip of the fan plays once in the video window at (300, 260) on the screen,
# with its sound; the question is ready at once, the clip plays on.
ClearAllBmp
ClearAllAvi
Avi "FAN" 300 260 ASYNC @1.3
