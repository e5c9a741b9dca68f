# Question 3: the valve between pump and tank carries the menu of MSG\GB\VALVE.MSG.
ClearAllBmp
Bmp "TANK" 560 170 @2
Bmp "PUMP" 420 260 @1
Bmp "VALVE" 510 270 @3
Tag "VALVE" @3
