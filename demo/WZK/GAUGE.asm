# Question 2: the pressure meter counts from 0 to 80 under its dial.
ClearAllBmp
Bmp "DIAL" 60 130 @1
Bmp "GAUGE" 116 310 @2
MetrixLin 0.0 80.0 0 10 1 @2
