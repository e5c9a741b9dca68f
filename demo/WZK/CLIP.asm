# Question 4: the clip of the running pump plays once in the video window (screen position
# 300, 260), with its sound; the question is ready at once, the clip plays on.
# A stage restored from a context holds the pictures and the clip of the question saved in it.
ClearAllBmp
ClearAllAvi
Avi "PUMP" 300 260 ASYNC @1.3
