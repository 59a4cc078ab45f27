(define (f x) (if (< x 2) x (+ (f (- x 1)) 1)))
'(a . b) #(1 "s\n" #t) #x1F
