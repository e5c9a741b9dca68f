# Question 4: the clip of the running pump plays once in the video window (screen position
# 300, 260), with its sound; the question is ready at once, the clip plays on.
ClearAllBmp
Avi "PUMP" 300 260 ASYNC @1.3
