# Question 2: the pressure meter counts from 0 to 80 under its dial.
# A stage restored from a context holds the pictures and the clip of the question saved in it.
ClearAllBmp
ClearAllAvi
Bmp "DIAL" 60 130 @1
Bmp "GAUGE" 116 310 @2
MetrixLin 0.0 80.0 0 10 1 @2
