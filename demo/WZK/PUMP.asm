# Question 1: the pump drives from the left to the tank.
ClearAllBmp
Bmp "TANK" 340 220 @2
Bmp "PUMP" 10 320 @1
MoveTo 230 320 6 @1
