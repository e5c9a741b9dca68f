# Question 3: the valve between pump and tank carries the menu of MSG\GB\VALVE.MSG.
# A stage restored from a context holds the pictures and the clip of the question saved in it.
ClearAllBmp
ClearAllAvi
Bmp "TANK" 340 220 @2
Bmp "PUMP" 200 320 @1
Bmp "VALVE" 293 322 @3
Tag "VALVE" @3
