# Question 1: the pump drives from the left to the tank.
# A stage restored from a context holds the pictures and the clip of the question saved in it.
ClearAllBmp
ClearAllAvi
Bmp "TANK" 340 220 @2
Bmp "PUMP" 10 320 @1
MoveTo 230 320 6 @1
