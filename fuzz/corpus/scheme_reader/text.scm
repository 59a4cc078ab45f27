(show #t "café" nl) ; comment
(1 . (2 . ()))