# Question 2: the tank and its tap; the tap (object 3) carries the menu of MSG\GB\TAP.MSG.
ClearAllBmp
ClearAllAvi
Bmp "TANK" 150 60 @1
Bmp "TAP" 280 220 @3
Tag "TAP" @3
