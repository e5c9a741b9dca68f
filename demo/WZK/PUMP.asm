# Question 1: the pump drives from the left to the tank.
ClearAllBmp
Bmp "TANK" 560 170 @2
Bmp "PUMP" 40 260 @1
MoveTo 420 260 6 @1
