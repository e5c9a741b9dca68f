# Question 1: the tank (object 1, drawn through its mask) with its burner's flame blinking under
# it (object 2); each picture names itself when the pointer rests on it.
ClearAllBmp
ClearAllAvi
Bmp "TANK" 150 60 @1
Hint "Water tank" @1
Bmp "FLAME" 185 270 @2
Hint "Burner" @2
Mask 4 @2
