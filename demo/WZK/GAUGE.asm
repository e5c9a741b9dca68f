# Question 2: the pressure meter counts from 0 to 80 beside its dial.
ClearAllBmp
Bmp "DIAL" 300 120 @1
Bmp "GAUGE" 340 300 @2
MetrixLin 0.0 80.0 0 10 1 @2
